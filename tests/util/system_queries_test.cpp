#include "util/system_queries.h"

#include <gtest/gtest.h>

TEST(SystemQueries, RunningSystemIsALaterNt) {
  // Both targets are 64-bit programs on an NT system of version 10.
  EXPECT_EQ(GetOsVersionCode(), kOsLater);
}

TEST(SystemQueries, ConversionsRoundTripAndNull) {
  EXPECT_EQ(WideToNarrow(nullptr), nullptr);
  EXPECT_EQ(NarrowToWide(nullptr), nullptr);
  const char *text = "C:\\Videos\\clip.mpg";
  WCHAR *wide = NarrowToWide(text);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide[0], static_cast<WCHAR>('C'));
  char *back = WideToNarrow(wide);
  EXPECT_STREQ(back, text);
  delete[] wide;
  delete[] back;
  WCHAR empty[1] = {0};
  char *none = WideToNarrow(empty);
  EXPECT_STREQ(none, "");
  delete[] none;
}
