/*
 * Derives the root path to query for a given path and tells from a file system's name whether it
 * is on a fixed list. The two functions share no state, and both answer false for null or empty
 * input.
 */
#include "platform/volume_root.h"

#include "platform/win32.h"

bool GetVolumeRootPath(const char *path, char *root, size_t rootSize) {
  if (path == nullptr || path[0] == '\0' || root == nullptr || rootSize == 0) return false;
#ifdef _WIN32
  if (path[0] == '\\') return false;
  char drive[_MAX_DRIVE] = {};
  if (_splitpath_s(path, drive, sizeof drive, nullptr, 0, nullptr, 0, nullptr, 0) != 0 ||
      drive[0] == '\0') {
    return false;
  }
  size_t length = strlen(drive);
  // Room for the added backslash and the terminator: "C:" has length 2 and needs 4 bytes.
  if (length + 2 > rootSize) return false;
  memcpy(root, drive, length);
  if (drive[length - 1] != '\\') root[length++] = '\\';
  root[length] = '\0';
  return true;
#else
  if (path[0] != '/') return false;
  // A path that does not fit with its terminator is refused, not cut short.
  return strcpy_s(root, rootSize, path) == 0;
#endif
}

bool IsLargeFileSystemName(const char *fileSystemName) {
  static const char *const largeFileSystems[] = {
      "NTFS", "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "tmpfs", "jfs",
      "reiserfs", "nilfs2", "bcachefs", "overlay", "ReFS",
  };
  if (fileSystemName == nullptr || fileSystemName[0] == '\0') return false;
  for (const char *name : largeFileSystems) {
    if (_stricmp(fileSystemName, name) == 0) return true;
  }
  return false;
}
