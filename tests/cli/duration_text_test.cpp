/*
 * Checks the two directions between durations and text, which use different units. ParseDuration
 * reads what a user types into 100 ns units, and reports refusal through its return value and an
 * error text. ClockText turns a count of 90 kHz ticks into a clock display.
 */
#include "cli/duration_text.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = 10000000;  // 100 ns units

// A bare number is seconds, and two clock fields are minutes and seconds: "10:00" is 600 s, while
// "1:02:03" is 3600 + 120 + 3 = 3723 s.
TEST(CliDurationText, AcceptsUnitsAndClockTimes) {
  struct Case {
    const char *text;
    int64_t value;
  } cases[] = {
      {"10s", 10 * kSecond},   {"10m", 600 * kSecond},    {"2h", 7200 * kSecond},
      {"1.5h", 5400 * kSecond}, {"0.04s", kSecond / 25},  {"90", 90 * kSecond},
      {"00:10:00", 600 * kSecond}, {"1:02:03", 3723 * kSecond}, {"10:00", 600 * kSecond},
      {"0:00:01.5", 15 * kSecond / 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = -1;
    std::string error;
    ASSERT_TRUE(ParseDuration(c.text, value, error)) << error;
    EXPECT_EQ(c.value, value);
  }
}

TEST(CliDurationText, RefusesWhatIsNoDurationAndLeavesTheValue) {
  for (const char *text : {"", "s", "10x", "ten minutes", "-5s", "0", "0s", "1:60", "1:2:3:4", "1.5:00", "10ms",
                           "1e3s", "200h"}) {
    SCOPED_TRACE(text);
    // The 42 must survive, so a caller may preset a default and keep it on refusal.
    int64_t value = 42;
    std::string error;
    EXPECT_FALSE(ParseDuration(text, value, error));
    EXPECT_EQ(42, value);
    EXPECT_NE(std::string::npos, error.find(std::string("'") + text + "'"));
  }
}

TEST(CliDurationText, ClockTextShowsHoursMinutesSecondsAndTenths) {
  EXPECT_EQ("0:00:00.0", ClockText(0));
  EXPECT_EQ("0:00:10.0", ClockText(900000));
  // One tenth is 9000 ticks, so 36615 tenths are 3661.5 s, or 1:01:01.5.
  EXPECT_EQ("1:01:01.5", ClockText((3661 * 10 + 5) * 9000));
  EXPECT_EQ("-", ClockText(-1));
}

}  // namespace
