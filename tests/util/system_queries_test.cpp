/*
 * Checks the table that turns a reported platform, version and product type into one code, then
 * asks the running system and converts text both ways. The WOW64 question is passed in as a
 * function, so the table can be tested for systems other than the one the test runs on.
 */
#include "util/system_queries.h"

#include <gtest/gtest.h>

namespace {
// Fixed answers with the signature OsVersionCodeFor expects for its query.
bool NotWow64() { return false; }
bool UnderWow64() { return true; }
}  // namespace

TEST(SystemQueries, VersionCodeTable) {
  struct Case {
    // The report holds platform, major, minor and product type. The last decides only in the 5.2
    // rows, where 1 is a workstation and 3 a server. Gaps such as 5.3 give kOsUnknown, while 6.2
    // and above count as later.
    OsVersionReport report;
    bool wow64;
    int32_t code;
  } cases[] = {
      {{0, 3, 1, 0}, false, kOsWin32s},
      {{1, 4, 0, 0}, false, kOsWindows95},
      {{1, 4, 10, 0}, false, kOsWindows98},
      {{1, 4, 90, 0}, false, kOsWindowsMe},
      {{2, 2, 0, 0}, false, kOsUnknown},
      {{2, 3, 51, 0}, false, kOsWindowsNT3},
      {{2, 4, 0, 0}, false, kOsWindowsNT4},
      {{2, 5, 0, 0}, false, kOsWindows2000},
      {{2, 5, 1, 0}, false, kOsWindowsXP},
      {{2, 5, 2, 1}, false, kOsWindows52Workstation},
      {{2, 5, 2, 3}, false, kOsWindowsServer2003},
      {{2, 5, 3, 1}, false, kOsUnknown},
      {{2, 6, 0, 1}, false, kOsWindowsVista},
      {{2, 6, 0, 1}, true, kOsWindowsVistaWow64},
      {{2, 6, 1, 1}, true, kOsWindows7Wow64},
      {{2, 6, 2, 1}, false, kOsLater},
      {{2, 10, 0, 1}, true, kOsLaterWow64},
      {{3, 10, 0, 1}, false, kOsUnknown},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(OsVersionCodeFor(c.report, c.wow64 ? UnderWow64 : NotWow64), c.code)
        << c.report.platformId << " " << c.report.majorVersion << "." << c.report.minorVersion;
  }
}

TEST(SystemQueries, Wow64IsAskedOnlyFromVersion6) {
  // XP under a WOW64-reporting query is still plain XP.
  EXPECT_EQ(OsVersionCodeFor({2, 5, 1, 1}, UnderWow64), kOsWindowsXP);
}

TEST(SystemQueries, RunningSystemIsALaterNtIn64Bits) {
  // Both targets are 64-bit programs on an NT system of version 10 (Wine
  // reports what its prefix is set to, always an NT version here).
  int32_t code = GetOsVersionCode();
  EXPECT_NE(code, kOsUnknown);
  EXPECT_FALSE(IsWow64());
}

TEST(SystemQueries, ConversionsRoundTripAndNull) {
  // Null stays null, whereas an empty text gives an allocated empty string. Each non-null result
  // is the caller's to free with delete[].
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
