/*
 * Mounts a small file system by running shell commands, and unmounts it on destruction. The
 * constructor checks root rights, tools and device first; whatever fails leaves `mounted` false
 * and a text in `reason`, without throwing.
 */
#include "tests/testing/mounted_fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool Run(const std::string &command, std::string &reason) {
  // Output is discarded, so the reason names the command and not its own message.
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  if (status != 0) {
    reason = "'" + command + "' failed";
    return false;
  }
  return true;
}

bool ToolExists(const char *tool) {
  std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

}  // namespace

bool MountsRequired() {
  const char *required = std::getenv("TAVWRITE_REQUIRE_MOUNTS");
  return required != nullptr && std::string(required) == "1";
}

MountedFileSystem::MountedFileSystem(Kind k, int sizeMiB) : kind(k) {
  if (geteuid() != 0) {
    reason = "mounting needs root";
    return;
  }
  mountPoint = scratch.File("mnt");
  image = scratch.File("fs.img");
  mkdir(mountPoint.c_str(), 0755);
  std::string size = std::to_string(sizeMiB);
  switch (kind) {
    case kTmpfs:
      mounted = Run("mount -t tmpfs -o size=" + size + "m tavtest " + mountPoint, reason);
      return;
    case kFat32:
      if (!ToolExists("mkfs.vfat") || !ToolExists("fusefat")) {
        reason = "mkfs.vfat or fusefat missing";
        return;
      }
      if (access("/dev/fuse", R_OK | W_OK) != 0) {
        reason = "/dev/fuse is not usable";
        return;
      }
      // Creates the image at full length, formats it, then mounts it. The chain stops at the first
      // failure, so `reason` keeps the command that caused it.
      mounted = Run("truncate -s " + size + "M " + image, reason) &&
                Run("mkfs.vfat -F 32 " + image, reason) &&
                Run("fusefat -o rw+ " + image + " " + mountPoint, reason);
      return;
    case kNtfs:
      if (!ToolExists("mkntfs") || !ToolExists("ntfs-3g")) {
        reason = "mkntfs or ntfs-3g missing";
        return;
      }
      if (access("/dev/fuse", R_OK | W_OK) != 0) {
        reason = "/dev/fuse is not usable";
        return;
      }
      mounted = Run("truncate -s " + size + "M " + image, reason) &&
                Run("mkntfs -F -Q " + image, reason) &&
                Run("ntfs-3g " + image + " " + mountPoint, reason);
      return;
  }
}

// This body runs before the `scratch` member is destroyed, so the unmount comes before the
// directory holding the mount point is removed.
MountedFileSystem::~MountedFileSystem() {
  if (!mounted) return;
  std::string ignored;
  if (kind == kTmpfs) {
    Run("umount " + mountPoint, ignored);
  } else if (!Run("fusermount -u " + mountPoint, ignored)) {
    // Fallback for a busy mount: a lazy unmount detaches it now and finishes once it is no longer
    // used.
    Run("umount -l " + mountPoint, ignored);
  }
}
