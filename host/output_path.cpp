#include "host/output_path.h"

#include "platform/path_syntax.h"

std::string AbsoluteOutputPath(const std::string &path) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return path;
  return std::string(full, length);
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
