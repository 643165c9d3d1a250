#include "host/output_path.h"

#include <vector>

#include "platform/path_syntax.h"

std::string AbsoluteOutputPath(const std::string &path) {
  // The first call answers the size needed, whatever the path's length.
  std::vector<char> full(kPathBufferSize);
  DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return path;
  return std::string(full.data(), length);
}

std::string NameLimitPassed(const std::string &path) {
  if (path.size() > kMaxPathLength) {
    return "the path is " + std::to_string(path.size()) + " characters, more than the " +
           std::to_string(kMaxPathLength) + " this system opens";
  }
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find(kPathSeparator, begin);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - begin;
    if (length > kMaxNameLength) {
      return "its name " + path.substr(begin, 16) + "... is " + std::to_string(length) + " characters, more than the " +
             std::to_string(kMaxNameLength) + " of a name";
    }
    begin = end + 1;
  }
  return std::string();
}

std::string MissingOutputDirectory(const std::string &path) {
  const size_t last = path.rfind(kPathSeparator);
  // A file in the current directory or in the root.
  if (last == std::string::npos || last == 0) return std::string();
  std::string directory = path.substr(0, last);
  if (GetFileAttributesA(directory.c_str()) != INVALID_FILE_ATTRIBUTES) return std::string();
  // Only a directory that is not there; a refused look (no permission to
  // search) is left to the writer, which answers with its own code.
  const DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) return std::string();
  return directory;
}

std::string MissingDirectoryWhat(const std::string &path, const std::string &directory) {
  return "cannot create " + path + ": the directory " + directory + " does not exist";
}
