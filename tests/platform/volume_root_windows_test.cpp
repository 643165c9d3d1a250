// The root of a Windows path is its drive.
#include <gtest/gtest.h>

#include "platform/volume_root.h"
#include "platform/win32.h"

TEST(VolumeRoot, AWindowsPathsRootIsItsDrive) {
  char root[MAX_PATH + 1];
  ASSERT_TRUE(GetVolumeRootPath("D:\\video\\clip.avi", root, sizeof root));
  EXPECT_STREQ(root, "D:\\");
  EXPECT_FALSE(GetVolumeRootPath("\\video\\clip.avi", root, sizeof root));
}
