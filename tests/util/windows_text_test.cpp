// Windows paths carry a drive.
#include <gtest/gtest.h>

#include "util/heap_string.h"

// The drive part keeps its colon, and the directory part keeps its leading and trailing
// separators.
TEST(HeapString, SplitPathKeepsTheDrive) {
  CHeapString path("C:\\video\\clip.avi");
  CHeapString d, p, n, e;
  path.SplitPath(d, p, n, e);
  EXPECT_STREQ(d.Text(), "C:");
  EXPECT_STREQ(p.Text(), "\\video\\");
  EXPECT_STREQ(n.Text(), "clip");
  EXPECT_STREQ(e.Text(), ".avi");
}
