// On POSIX the ANSI code page is UTF-8 and the system an NT 10.0.
#include <gtest/gtest.h>

#include "util/heap_string.h"
#include "util/system_queries.h"
#include "util/wide_heap_string.h"

TEST(SystemQueries, PosixReportsALaterNt) { EXPECT_EQ(GetOsVersionCode(), kOsLater); }

TEST(SystemQueries, AnsiCodePageIsUtf8OnPosix) {
  const char *text = "caf\xC3\xA9 \xF0\x9F\x8E\xAC";  // café 🎬
  WCHAR *wide = NarrowToWide(text);
  EXPECT_EQ(wide[3], static_cast<WCHAR>(0xE9));
  EXPECT_EQ(wide[5], static_cast<WCHAR>(0xD83C));  // surrogate pair
  EXPECT_EQ(wide[6], static_cast<WCHAR>(0xDFAC));
  char *back = WideToNarrow(wide);
  EXPECT_STREQ(back, text);
  delete[] wide;
  delete[] back;
}

TEST(WideHeapString, ConvertsUtf8) {
  CHeapString narrow("movie-\xC3\xA9t\xC3\xA9.mpg");
  CWideHeapString wide(narrow);
  EXPECT_EQ(wide.Length(), 13u);
  EXPECT_EQ(wide.Text()[6], static_cast<WCHAR>(0xE9));
}
