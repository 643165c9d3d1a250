// The mount table: which file system holds a path.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

struct MountInfo {
  std::string mountPoint;
  std::string type;    // "ext4", "vfat", "fuseblk", "fuse.ntfs-3g", ...
  std::string source;  // the mounted device or image
  uint32_t deviceId = 0;
};

// The mount that holds the deepest existing directory of `path` (an
// absolute path; a relative one is taken from the working directory).
bool FindMount(const std::string &path, MountInfo *mount);

// Names a Linux mount type as Windows names its file systems: "NTFS" for
// ntfs, ntfs3 and ntfs-3g mounts, "FAT32" for vfat and fusefat, "FAT" for
// msdos, "exFAT" for exfat; any other type keeps its own name.
std::string WindowsFileSystemName(const std::string &type);

}  // namespace posix
