// An absolute POSIX path is its own root: the file system of its deepest
// existing directory is asked.
#include <gtest/gtest.h>

#include "platform/volume_root.h"
#include "platform/win32.h"

TEST(VolumeRoot, AnAbsolutePosixPathIsItsOwnRoot) {
  char root[MAX_PATH + 1];
  ASSERT_TRUE(GetVolumeRootPath("/media/stick/rec.mpg", root, sizeof root));
  EXPECT_STREQ(root, "/media/stick/rec.mpg");
}
