/*
 * Prepares an output name for writing with three independent helpers that share no state. Null
 * sinks are recognised by text comparison alone. Directory creation cuts a scratch copy of the
 * path at one separator after another and passes each prefix to EnsureDirectory until that answers
 * false. The size limit follows from the file system name found at the path's root.
 */
#include "filter/output_name.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/volume_root.h"
#include "platform/win32.h"
#include "util/system_queries.h"

namespace {

const char *const kNullSinkNames[] = {
    "C:\\_NULL_FILE_SINK",
    "C:\\_NULL_FILE_SINK_0",
    "C:\\_NULL_FILE_SINK_1",
    "C:\\_NULL_FILE_SINK_2",
};

// Looks at one directory of the walk; false ends the walk.
bool EnsureDirectory(const char *path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (CreateDirectoryA(path, nullptr)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool IsNullSinkName(const char *name) {
  if (name == nullptr) return false;
  for (const char *nullName : kNullSinkNames) {
    if (std::strcmp(name, nullName) == 0) return true;
  }
  return false;
}

void CreateOutputDirectories(const char *name) {
  if (name == nullptr || name[0] == '\0') return;
  if (name[0] == kPathSeparator && !kLeadingSeparatorIsRoot) return;
  const char *last = std::strrchr(name, kPathSeparator);
  if (last == nullptr) return;
  const size_t directoryLength = static_cast<size_t>(last - name);
  if (directoryLength == 0) return;  // a file in the root

  char *prefix = new (std::nothrow) char[directoryLength + 1];
  if (prefix == nullptr) return;
  std::memcpy(prefix, name, directoryLength);
  prefix[directoryLength] = '\0';
  bool going = true;
  // Starting at 1 keeps a leading root separator from yielding an empty prefix. For "C:\a\b\f.mpg"
  // directoryLength is 6: the loop tries "C:" and "C:\a", and the call after it tries "C:\a\b",
  // which no separator ends.
  for (size_t i = 1; going && i < directoryLength; ++i) {
    if (prefix[i] != kPathSeparator) continue;
    prefix[i] = '\0';
    going = EnsureDirectory(prefix);
    prefix[i] = kPathSeparator;
  }
  if (going) EnsureDirectory(prefix);
  delete[] prefix;
}

int64_t QueryFileSystemLimit(const WCHAR *name) {
  std::unique_ptr<char[]> narrow(WideToNarrow(name));
  char root[kPathBufferSize] = {};
  if (narrow == nullptr || !GetVolumeRootPath(narrow.get(), root, sizeof root)) return 0;
  char fileSystem[MAX_PATH] = {};
  if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                             sizeof fileSystem)) {
    // An unanswered query takes the lower limit, 4,194,304,000 bytes, which stays below FAT's 4
    // GiB file ceiling.
    return kSmallFileSystemLimit;
  }
  return IsLargeFileSystemName(fileSystem) ? kLargeFileSystemLimit : kSmallFileSystemLimit;
}
