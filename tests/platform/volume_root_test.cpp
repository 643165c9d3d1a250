/*
 * Checks that network, relative and empty paths get no volume root, and which file system names
 * count as taking large files, whatever their case.
 */
#include "platform/volume_root.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

TEST(VolumeRoot, WhichPathsHaveARoot) {
  char root[MAX_PATH + 1];
  EXPECT_FALSE(GetVolumeRootPath("\\\\server\\share\\a.mpg", root, sizeof root));
  EXPECT_FALSE(GetVolumeRootPath("movie.mpg", root, sizeof root));
  EXPECT_FALSE(GetVolumeRootPath("", root, sizeof root));
}

TEST(VolumeRoot, LargeFileSystems) {
  struct Case {
    const char *name;
    bool large;
  } cases[] = {{"NTFS", true}, {"ntfs", true}, {"ext4", true}, {"tmpfs", true}, {"btrfs", true},
               {"FAT32", false}, {"FAT", false}, {"exFAT", false}, {"", false}, {nullptr, false}};
  // A null name cannot be streamed as text, so the message spells it out.
  for (const Case &c : cases) EXPECT_EQ(IsLargeFileSystemName(c.name), c.large) << (c.name ? c.name : "null");
}
