/*
 * Finds the mount that holds a path and gives mount types their Windows names. The path is first
 * cut back to a directory that exists, with symbolic links resolved; then /proc/self/mountinfo is
 * scanned for the longest mount point above it. A bare FUSE type doesn't tell the format, so the
 * boot sector of the mounted source decides it where it can. FindMount reports a Linux type name;
 * WindowsFileSystemName is a separate step for the caller.
 */
#include "platform/posix/mounts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace posix {
namespace {

// Mount table fields escape blanks, tabs, line breaks and backslashes as \ooo.
std::string Unescape(const std::string &field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() + 0 && isdigit(static_cast<unsigned char>(field[i + 1]))) {
      // Three octal digits make one byte: \040 is 32, a blank.
      out.push_back(static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string DeepestExistingDirectory(const std::string &path) {
  std::string current = path;
  if (current.empty() || current[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "/";
    current = std::string(cwd) + "/" + current;
  }
  while (true) {
    struct stat st;
    if (stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    size_t slash = current.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    // Cuts the last name and tries again: /mnt/disk/new/a.txt becomes /mnt/disk/new, then
    // /mnt/disk, until one is a directory that exists.
    current.resize(slash);
  }
  char resolved[PATH_MAX];
  // The mount table lists real paths, so a symbolic link left in the path could match the wrong
  // mount.
  if (realpath(current.c_str(), resolved) == nullptr) return current;
  return resolved;
}

bool UnderMountPoint(const std::string &path, const std::string &mountPoint) {
  if (mountPoint == "/") return true;
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  // A whole name has to match: /mnt/disk holds /mnt/disk/a but not /mnt/disk2.
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// A FUSE mount without a subtype ("fuse", "fuseblk": ntfs-3g on an image or
// a device) is named by the boot sector of what it mounts, when readable.
std::string TypeFromBootSector(const std::string &source) {
  std::ifstream in(source, std::ios::binary);
  // 90 bytes reach just to the end of the furthest field compared, 8 bytes at offset 82.
  char sector[90] = {};
  if (!in.read(sector, sizeof sector)) return "";
  if (memcmp(sector + 3, "NTFS    ", 8) == 0) return "ntfs";
  if (memcmp(sector + 3, "EXFAT   ", 8) == 0) return "exfat";
  if (memcmp(sector + 82, "FAT32   ", 8) == 0) return "vfat";
  // Matches both FAT12 and FAT16.
  if (memcmp(sector + 54, "FAT1", 4) == 0) return "msdos";
  return "";
}

}  // namespace

bool FindMount(const std::string &path, MountInfo *mount) {
  std::string directory = DeepestExistingDirectory(path);
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return false;
  bool found = false;
  size_t bestLength = 0;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    std::string part;
    while (fields >> part) parts.push_back(part);
    size_t dash = 0;
    // The number of optional fields before the "-" varies, so type and source are located from it:
    // in `36 35 98:0 / /mnt/disk rw shared:1 - ext4 /dev/sda1 rw` it is part 7, the type part 8
    // and the source part 9.
    for (size_t i = 6; i < parts.size(); ++i) {
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    }
    if (parts.size() < 5 || dash == 0 || dash + 2 >= parts.size()) continue;
    std::string mountPoint = Unescape(parts[4]);
    if (!UnderMountPoint(directory, mountPoint)) continue;
    // Later entries stack over earlier ones at the same mount point.
    if (found && mountPoint.size() < bestLength) continue;
    bestLength = mountPoint.size();
    found = true;
    mount->mountPoint = mountPoint;
    mount->type = parts[dash + 1];
    mount->source = Unescape(parts[dash + 2]);
    unsigned major = 0, minor = 0;
    sscanf(parts[2].c_str(), "%u:%u", &major, &minor);
    // Device 8:1 becomes 0x800001.
    mount->deviceId = (major << 20) | minor;
  }
  if (found && (mount->type == "fuse" || mount->type == "fuseblk")) {
    std::string fromBoot = TypeFromBootSector(mount->source);
    if (!fromBoot.empty()) mount->type = fromBoot;
  }
  return found;
}

std::string WindowsFileSystemName(const std::string &type) {
  std::string kind = type;
  for (const char *prefix : {"fuseblk.", "fuse."}) {
    size_t n = strlen(prefix);
    // "fuseblk.ntfs-3g" becomes "ntfs-3g" and so NTFS.
    if (kind.compare(0, n, prefix) == 0) kind = kind.substr(n);
  }
  if (kind == "ntfs" || kind == "ntfs3" || kind == "ntfs-3g") return "NTFS";
  if (kind == "vfat" || kind == "fusefat" || kind == "fat32") return "FAT32";
  if (kind == "msdos" || kind == "fat") return "FAT";
  if (kind == "exfat") return "exFAT";
  return kind;
}

}  // namespace posix
