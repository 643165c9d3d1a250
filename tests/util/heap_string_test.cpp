/*
 * Pins down the visible rules of the narrow and wide growing strings: capacity includes the
 * terminating zero and grows in steps, and the text can be read even before a block exists. Some
 * tests hand a string its own text, because the source then lies in the block being changed. The
 * length estimate for formatting is tested by itself as a bound that may be too high but not too
 * low.
 */
#include "util/heap_string.h"

#include <gtest/gtest.h>

#include <string>

#include "util/wide_heap_string.h"

// Ten characters and the zero take the first step of 64; 70 and the zero need 71 bytes, so the
// next step is 128.
TEST(HeapString, CapacityGrowsInSteps) {
  CHeapString s;
  EXPECT_EQ(s.Capacity(), 0u);
  ASSERT_EQ(s.Append("0123456789"), S_OK);
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_EQ(s.Length(), 10u);
  ASSERT_EQ(s.Append(std::string(60, 'x').c_str()), S_OK);
  EXPECT_EQ(s.Capacity(), 128u);
  EXPECT_EQ(s.Length(), 70u);
  // 63 characters and the zero fit in 64 exactly; one more needs 128.
  CHeapString exact(std::string(63, 'a').c_str());
  EXPECT_EQ(exact.Capacity(), 64u);
  CHeapString over(std::string(64, 'a').c_str());
  EXPECT_EQ(over.Capacity(), 128u);
}

TEST(HeapString, AppendNullOrEmptyChangesNothing) {
  CHeapString s;
  EXPECT_EQ(s.Append(nullptr), S_OK);
  EXPECT_EQ(s.Append(""), S_OK);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_STREQ(s.Text(), "");
}

TEST(HeapString, AppendOwnTextAndClearKeepsBlock) {
  CHeapString s("abc");
  // The source is the destination's own text. A copy that ran until it met the zero would
  // overwrite that zero and not end, so the length has to be settled first.
  s.Append(s.Text());
  EXPECT_STREQ(s.Text(), "abcabc");
  s.Clear();
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(s.Capacity(), 64u);
  EXPECT_STREQ(s.Text(), "");
  s.Assign("new");
  EXPECT_STREQ(s.Text(), "new");
  // The copy has its own text: changing the source afterwards must not show in it.
  CHeapString copy(s);
  s.Assign("changed");
  EXPECT_STREQ(copy.Text(), "new");
}

TEST(HeapString, CompareIgnoresCase) {
  struct Case {
    const char *held;
    const char *other;
    int sign;
  } cases[] = {
      {"File.AVI", "file.avi", 0}, {"", nullptr, 0}, {"", "", 0},  {"", "a", -1},
      {"a", nullptr, 1},           {"abc", "abd", -1}, {"b", "A", 1},
  };
  for (const Case &c : cases) {
    CHeapString s(c.held);
    int result = s.Compare(c.other);
    // Only the sign is compared, so the size of a nonzero answer is free. Null ranks like an empty
    // text.
    int sign = result < 0 ? -1 : result > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << c.held << " vs " << (c.other ? c.other : "(null)");
  }
}

TEST(HeapString, FormatJoinsRegistryPath) {
  CHeapString s;
  ASSERT_EQ(s.Format("%s\\%s", "Software\\Vantrel\\Common", "File"), S_OK);
  EXPECT_STREQ(s.Text(), "Software\\Vantrel\\Common\\File");
  EXPECT_EQ(s.Length(), strlen("Software\\Vantrel\\Common\\File"));
}

TEST(HeapString, FormatOwnTextAsArgument) {
  CHeapString s("movie");
  // The result replaces the very text that the first argument points to, so it must be read before
  // it is overwritten.
  ASSERT_EQ(s.Format("%s.-vol-%02d.%s", s.Text(), 2, "mpg"), S_OK);
  EXPECT_STREQ(s.Text(), "movie.-vol-02.mpg");
}

TEST(HeapString, FormatLongTextsAndNumbers) {
  std::string big(5000, 'q');
  CHeapString s;
  // 1e300 with three decimals takes 305 characters although the width asks for 10, and the star
  // takes its width of 40 from the arguments. snprintf supplies the expected text.
  ASSERT_EQ(s.Format("[%s|%lld|%10.3f|%*d|%.2s]", big.c_str(), -1234567890123LL, 1e300, 40, 7, "xyz"), S_OK);
  char expected[6000];
  snprintf(expected, sizeof expected, "[%s|%lld|%10.3f|%*d|%.2s]", big.c_str(), -1234567890123LL, 1e300, 40, 7,
           "xyz");
  EXPECT_STREQ(s.Text(), expected);
  EXPECT_GT(s.Capacity(), s.Length());
}

TEST(HeapString, EstimateNeverBelowRealLength) {
  struct Probe {
    static uint64_t Estimate(const char *format, ...) {
      va_list args;
      va_start(args, format);
      uint64_t n = EstimateFormattedLength(format, args);
      va_end(args);
      return n;
    }
  };
  // -2147483648 has 11 characters; -1.7e308 has 317 with sign, 309 digits, point and six decimals.
  EXPECT_GE(Probe::Estimate("%d", -2147483647 - 1), 11u);
  EXPECT_GE(Probe::Estimate("%f", -1.7e308), 318u);
  EXPECT_GE(Probe::Estimate("%s", static_cast<const char *>(nullptr)), 6u);
  EXPECT_GE(Probe::Estimate("%.3s%c", "abcdef", 'x'), 4u);
  EXPECT_EQ(Probe::Estimate("abc%%"), 4u);
}

TEST(HeapString, SplitPath) {
  // Both run-times split at '/'; the drive of a Windows path is in
  // tests/util/windows_text_test.cpp.
  CHeapString path("/video/clip.avi");
  CHeapString d, p, n, e;
  path.SplitPath(d, p, n, e);
  EXPECT_STREQ(d.Text(), "");
  EXPECT_STREQ(p.Text(), "/video/");
  EXPECT_STREQ(n.Text(), "clip");
  EXPECT_STREQ(e.Text(), ".avi");

  CHeapString bare("clip");
  // A leftover value shows that a missing part is set to empty rather than skipped.
  d.Assign("x");
  bare.SplitPath(d, p, n, e);
  EXPECT_STREQ(d.Text(), "");
  EXPECT_STREQ(p.Text(), "");
  EXPECT_STREQ(n.Text(), "clip");
  EXPECT_STREQ(e.Text(), "");

  CHeapString dotted("my.movie.mpg");
  dotted.SplitPath(d, p, n, e);
  EXPECT_STREQ(n.Text(), "my.movie");
  EXPECT_STREQ(e.Text(), ".mpg");

  CHeapString empty;
  // An empty path is different: the outputs are left as they were.
  n.Assign("kept");
  empty.SplitPath(d, p, n, e);
  EXPECT_STREQ(n.Text(), "kept");
}

TEST(WideHeapString, ConvertsFromNarrowAndGrows) {
  CHeapString narrow("movie-\xC3\xA9t\xC3\xA9.mpg");  // UTF-8 / ANSI text
  CWideHeapString wide(narrow);
  EXPECT_EQ(wide.Capacity(), 64u);
  WCHAR more[80];
  for (int i = 0; i < 79; ++i) more[i] = static_cast<WCHAR>('a');
  more[79] = 0;
  // The name converts to 13 wide characters from UTF-8, or 15 in a single-byte code page; with 79
  // more and the zero both exceed 64.
  ASSERT_EQ(wide.Append(more), S_OK);
  EXPECT_EQ(wide.Capacity(), 128u);
  EXPECT_EQ(wide.Text()[wide.Length()], 0);
}
