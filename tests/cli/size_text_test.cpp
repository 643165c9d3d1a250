/*
 * Drives ParseSize through two tables, one of texts it must turn into a byte count and one of
 * texts it must refuse with a message. Each row starts from a preset value, so a success that
 * stores nothing and a refusal that stores something both show.
 */
#include "cli/size_text.h"

#include <gtest/gtest.h>

namespace {

TEST(CliSizeText, AcceptsDecimalHexAndTheSuffixesCoreutilsReads) {
  struct Case {
    const char *text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"65536", 65536},
      {"0x10000", 0x10000},
      {"0XfdFFffFF", 0xFDFFFFFF},
      {"64K", 64 << 10},
      {"64k", 64 << 10},
      {"100M", 100ll << 20},
      {"100MiB", 100ll << 20},
      {"100MB", 100000000},
      {"12mb", 12000000},
      {"64KB", 64000},
      {"2GB", 2000000000},
      {"2GiB", 2ll << 30},
      {"9223372036GB", 9223372036000000000},
      {"4G", 4ll << 30},
      {"4gib", 4ll << 30},
      {"9223372036854775807", INT64_MAX},
  };
  for (const Case &c : cases) {
    int64_t value = -1;
    std::string error;
    EXPECT_TRUE(ParseSize(c.text, value, error)) << c.text << ": " << error;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// The large rows sit at the edge of int64_t: 8589934592G is 2^33 times 2^30, exactly 2^63 and one
// past the maximum, and 9223372037GB is over it while the accepted 9223372036GB is under.
TEST(CliSizeText, RefusesWithAMessageAndLeavesTheValue) {
  struct Case {
    const char *text;
    const char *says;
  } cases[] = {
      {"", "empty"},
      {"M", "not a number"},
      {"-5", "not a number"},
      {"12X", "unknown suffix 'X'"},
      {"12KX", "unknown suffix 'KX'"},
      {"1.5G", "unknown suffix '.5G'"},
      {"0x", "not a number"},
      {"0x10K", "hex size takes no suffix"},
      {"9223372036854775808", "too large"},
      {"8589934592G", "too large"},
      {"9223372037GB", "too large"},
      {"12MiBB", "unknown suffix 'MiBB'"},
      {"0x8000000000000000", "too large"},
  };
  for (const Case &c : cases) {
    int64_t value = 77;
    std::string error;
    EXPECT_FALSE(ParseSize(c.text, value, error)) << c.text;
    EXPECT_EQ(value, 77) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " -> " << error;
    // Searching backwards from position 0 can only match at the start, so the message must open
    // with the quoted text.
    EXPECT_EQ(error.rfind(std::string("'") + c.text + "'", 0), 0u) << error;
  }
}

}  // namespace
