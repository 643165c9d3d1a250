// A real file system mounted for a test: a FAT32 or NTFS image through FUSE
// (fusefat, ntfs-3g) or a size-limited tmpfs. Needs root and /dev/fuse.
//
// fusefat misplaces a write that goes back into the cluster where the
// previous write on the same open file ended: a file patched in place (an
// AVI rebuilt at the end) comes out wrong on the FAT32 image.
//
// When it cannot be mounted, Available() is false and Reason() says why;
// tests then skip, unless TAVWRITE_REQUIRE_MOUNTS=1 (CI) makes them fail.
#pragma once

#include <string>

#include "tests/testing/temp_dir.h"

class MountedFileSystem {
 public:
  enum Kind { kFat32, kNtfs, kTmpfs };

  MountedFileSystem(Kind kind, int sizeMiB);
  ~MountedFileSystem();
  MountedFileSystem(const MountedFileSystem &) = delete;
  MountedFileSystem &operator=(const MountedFileSystem &) = delete;

  bool Available() const { return mounted; }
  const std::string &Reason() const { return reason; }
  // The mount point; files of the test go below it.
  const std::string &Path() const { return mountPoint; }
  std::string File(const std::string &name) const { return mountPoint + "/" + name; }

 private:
  TempDir scratch;
  std::string image;
  std::string mountPoint;
  Kind kind;
  bool mounted = false;
  std::string reason;
};

// True when a missing mount must fail the test instead of skipping it.
bool MountsRequired();

#define TAV_REQUIRE_MOUNT(fs)                                        \
  do {                                                               \
    if (!(fs).Available()) {                                         \
      if (MountsRequired()) FAIL() << "cannot mount: " << (fs).Reason(); \
      GTEST_SKIP() << "cannot mount: " << (fs).Reason();             \
    }                                                                \
  } while (0)
