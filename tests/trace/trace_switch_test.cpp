/*
 * Checks how one text splits into a trace path and an optional threshold after a colon. The colon
 * counts only when digits follow it and a path stands before it, so drive letters and colons
 * inside names stay in the path.
 */
#include "trace/trace_switch.h"

#include <gtest/gtest.h>

#include <string>

TEST(TraceSwitch, ParsesPathAndThreshold) {
  struct Case {
    const char *text;
    bool enabled;
    const char *path;
    int32_t threshold;
  };
  const Case cases[] = {
      {nullptr, false, "", 0},
      {"", false, "", 0},
      {"/tmp/t.log", true, "/tmp/t.log", 0},
      {"/tmp/t.log:7", true, "/tmp/t.log", 7},
      {"/tmp/t.log:", true, "/tmp/t.log:", 0},
      {"C:\\logs\\t.log", true, "C:\\logs\\t.log", 0},
      {"C:\\logs\\t.log:6", true, "C:\\logs\\t.log", 6},
      {"/tmp/a:b.log", true, "/tmp/a:b.log", 0},
      {":7", true, ":7", 0},
  };
  for (const Case &c : cases) {
    TraceSwitch parsed;
    EXPECT_EQ(ParseTraceSwitch(c.text, parsed), c.enabled) << (c.text ? c.text : "null");
    EXPECT_EQ(parsed.enabled, c.enabled);
    EXPECT_STREQ(parsed.path, c.path);
    EXPECT_EQ(parsed.threshold, c.threshold);
  }
}

TEST(TraceSwitch, PathThatDoesNotFitIsRefused) {
  TraceSwitch parsed;
  // The longest path taken has 259 characters; the ":3" makes the text 261 long but does not
  // count.
  std::string tooLong(260, 'p');
  EXPECT_FALSE(ParseTraceSwitch(tooLong.c_str(), parsed));
  EXPECT_FALSE(parsed.enabled);
  std::string fits(259, 'p');
  EXPECT_TRUE(ParseTraceSwitch((fits + ":3").c_str(), parsed));
  EXPECT_EQ(parsed.threshold, 3);
}
