/*
 * Checks how trace messages are filtered, formatted and written. The tests use a small table of
 * their own, because the delivered one gives no output. Lines are read back from a log file in a
 * temporary directory or from RecordingTrace, which keeps them in memory.
 */
#include "trace/stream_validation_base.h"
#include "trace/stream_validation_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"
#include "tests/trace/recording_trace.h"

namespace {

// The last column is the level, which is printed after the id and compared with the threshold.
// Arguments must match the format exactly, hence the uint64_t casts for %llu.
const TraceMessageRow kRows[] = {
    {50000, "%s %llu", 7},
    {50001, "%s %.6f", 6},
    {50002, "%s", 7},
};
const TraceMessageTable kTable = {kRows, 3};

}  // namespace

TEST(StreamValidation, DeliveredTableIsSilent) {
  TempDir dir;
  CStreamValidationFile trace(kDeliveredMessageTable, -1);
  ASSERT_TRUE(trace.Open(dir.File("t.log").c_str()));
  EXPECT_FALSE(trace.Trace(50000, "CPackManager: Volume Start", static_cast<uint64_t>(5)));
  EXPECT_FALSE(trace.Trace(0));
  EXPECT_EQ(ReadWholeFile(dir.File("t.log")), "");
}

TEST(StreamValidation, LineHasPrefixAndGoesToTheFileWithALineFeed) {
  TempDir dir;
  {
    // The inner block ends the trace's life before the file is read.
    CStreamValidationFile trace(kTable, -1);
    ASSERT_TRUE(trace.Open(dir.File("t.log").c_str()));
    trace.SetPosition(0x1234);
    EXPECT_TRUE(trace.Trace(50000, "CPackManager: Volume Start", static_cast<uint64_t>(5)));
    // Positions are padded to eight hex digits, and a longer one like this is printed whole.
    trace.SetPosition(0x123456789AULL);
    trace.SetThreshold(6);
    EXPECT_TRUE(trace.Trace(50001, "CPackManager: Duration", 2.5));
  }
  EXPECT_EQ(ReadWholeFile(dir.File("t.log")),
            "50000-7-[0x00001234] - CPackManager: Volume Start 5\n"
            "50001-6-[0x123456789A] - CPackManager: Duration 2.500000\n");
}

TEST(StreamValidation, FilteringByLevelAndFlags) {
  struct Case {
    const char *name;
    int32_t threshold;
    bool disabled;
    bool skip6;
    int32_t id;
    // What Trace returns, as opposed to whether a line arrives: a message that is filtered out
    // still answers true, an unknown id false.
    bool answer;
    bool emitted;
  };
  const Case cases[] = {
      {"level 6 below threshold 7", 7, false, false, 50001, true, false},
      {"level 6 at threshold 6", 6, false, false, 50001, true, true},
      {"level 7 at threshold 7", 7, false, false, 50000, true, true},
      {"level 7 below threshold 8", 8, false, false, 50000, true, false},
      {"disabled drops everything", 0, true, false, 50000, true, false},
      {"skip level 6", 0, false, true, 50001, true, false},
      {"skip level 6 keeps level 7", 0, false, true, 50000, true, true},
      {"unknown id", 0, false, false, 12345, false, false},
  };
  for (const Case &c : cases) {
    RecordingTrace trace(kTable);
    trace.SetThreshold(c.threshold);
    trace.SetDisabled(c.disabled);
    trace.SetSkipLevel6(c.skip6);
    bool answer = c.id == 50001 ? trace.Trace(c.id, "x", 1.0) : trace.Trace(c.id, "x", static_cast<uint64_t>(1));
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(trace.lines.size(), c.emitted ? 1u : 0u) << c.name;
  }
}

TEST(StreamValidation, IndentAndCutAt511Characters) {
  RecordingTrace trace(kTable);
  trace.SetIndent(2);
  ASSERT_TRUE(trace.Trace(50002, "a"));
  EXPECT_EQ(trace.lines.back(), "50002-7-[0x00000000] - \t\ta");
  std::string longText(2000, 'z');
  ASSERT_TRUE(trace.Trace(50002, longText.c_str()));
  EXPECT_EQ(trace.lines.back().size(), 511u);
  // The prefix takes 23 characters and the tabs two, so the first z is character 26 and 486 of the
  // 2000 fit into 511.
  EXPECT_EQ(trace.lines.back().substr(0, 26), "50002-7-[0x00000000] - \t\tz");
  // An indent longer than the line is cut too.
  trace.SetIndent(100000);
  ASSERT_TRUE(trace.Trace(50002, "b"));
  EXPECT_EQ(trace.lines.back().size(), 511u);
}

TEST(StreamValidation, NoDescriptorOrFailedWriteAnswersFalse) {
  CStreamValidationFile none(kTable, -1);
  EXPECT_FALSE(none.Trace(50000, "x", static_cast<uint64_t>(1)));
  EXPECT_FALSE(none.WriteLine("x", 1));
  TempDir dir;
  // Open does not create the missing directory, and after the failure the descriptor is still -1.
  EXPECT_FALSE(none.Open(dir.File("missing-dir/t.log").c_str()));
  EXPECT_EQ(none.GetDescriptor(), -1);
}
