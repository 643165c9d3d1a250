/*
 * Checks how argument lists become a CommandLine or a refusal. Each test goes through Parse, which
 * puts the program name in front, and then reads two results: the fields filled in `line`, and the
 * outcome, whose `run` tells whether to carry on. When `run` is false, the outcome's status and
 * its out or err text are what the tests compare.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace {

ParseOutcome Parse(std::vector<std::string> arguments, CommandLine &line) {
  // The vector is taken by value, so this insertion leaves the caller's list as it was.
  arguments.insert(arguments.begin(), "tavwrite");
  return ParseCommandLine(arguments, line);
}

TEST(CliCommandLine, WriteTakesEveryOption) {
  CommandLine line;
  ParseOutcome outcome = Parse({"write", "-", "-o", "/m/rec.mpg", "--format", "dvd", "--boundary", "100M",
                                "--extended-access", "off", "--registry-base", "Software\\Test",
                                "--sample-size", "0x8000", "--overwrite", "--quiet"},
                               line);
  ASSERT_TRUE(outcome.run) << outcome.err;
  EXPECT_EQ(line.command, Command::kWrite);
  // A lone dash is kept as the input's name and not read as an option.
  EXPECT_EQ(line.input, "-");
  EXPECT_EQ(line.output, "/m/rec.mpg");
  EXPECT_EQ(line.format, "dvd");
  // The suffix M multiplies by 2^20, so 100M is 104857600.
  EXPECT_EQ(line.boundary, 100ll << 20);
  // The comparison fails for an unset option too, so this proves that "off" was stored and not
  // just left out.
  EXPECT_EQ(line.extendedAccess, false);
  EXPECT_EQ(line.registryBase, "Software\\Test");
  // Hexadecimal is accepted: 0x8000 is 32768.
  EXPECT_EQ(line.sampleSize, 0x8000);
  EXPECT_TRUE(line.overwrite);
  EXPECT_TRUE(line.quiet);

  CommandLine shortForm;
  ASSERT_TRUE(Parse({"write", "in.mpg", "-o", "out.mpg", "-y"}, shortForm).run);
  EXPECT_TRUE(shortForm.overwrite);
}

TEST(CliCommandLine, DefaultsLeaveSettingsAlone) {
  CommandLine line;
  ASSERT_TRUE(Parse({"write", "in.mpg", "-o", "out.mpg"}, line).run);
  EXPECT_EQ(line.format, "auto");
  // Unset is distinct from any value, which lets a caller tell an option that was not given from
  // one given as off or zero.
  EXPECT_FALSE(line.boundary.has_value());
  EXPECT_FALSE(line.extendedAccess.has_value());
  EXPECT_FALSE(line.registryBase.has_value());
  EXPECT_EQ(line.sampleSize, 192 * 1024);
  EXPECT_FALSE(line.overwrite);
  EXPECT_FALSE(line.quiet);

  CommandLine settings;
  ASSERT_TRUE(Parse({"settings", "--extended-access", "on", "--output", "/m/x.mpg"}, settings).run);
  EXPECT_EQ(settings.command, Command::kSettings);
  EXPECT_EQ(settings.extendedAccess, true);
  EXPECT_EQ(settings.output, "/m/x.mpg");

  CommandLine volumes;
  ASSERT_TRUE(Parse({"volumes", "/m/x.mpg"}, volumes).run);
  EXPECT_EQ(volumes.command, Command::kVolumes);
  // The positional path of `volumes` lands in `output`, the field that --output fills for the
  // other subcommands.
  EXPECT_EQ(volumes.output, "/m/x.mpg");
}

TEST(CliCommandLine, UsageErrorsExitTwoWithOneClearLine) {
  struct Case {
    std::vector<std::string> arguments;
    const char *says;
  } cases[] = {
      {{}, "A subcommand is required"},
      {{"write", "in.mpg"}, "--output is required"},
      {{"write", "-o", "x.mpg"}, "INPUT is required"},
      {{"write", "in", "-o", "x", "--boundary", "12X"}, "'12X': unknown suffix 'X'"},
      {{"write", "in", "-o", "x", "--extended-access", "yes"}, "'yes': use on or off"},
      {{"write", "in", "-o", "x", "--bogus"}, "--bogus"},
      {{"settings", "--overwrite"}, "--overwrite"},
      {{"record"}, "subcommand"},
  };
  for (const Case &c : cases) {
    // A fresh CommandLine for each case keeps values parsed in one from hiding a missing argument
    // in the next.
    CommandLine line;
    ParseOutcome outcome = Parse(c.arguments, line);
    EXPECT_FALSE(outcome.run);
    EXPECT_EQ(outcome.status, kExitUsage);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(outcome.err.rfind("tavwrite: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  }
}

TEST(CliCommandLine, HelpWithExamplesAndVersionGoToStandardOutput) {
  CommandLine line;
  // Neither INPUT nor --output is given, so help must be answered before required arguments are
  // checked.
  ParseOutcome help = Parse({"write", "--help"}, line);
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.status, kExitSuccess);
  EXPECT_NE(help.out.find("Usage: tavwrite write"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  // The run of spaces is part of the match, so changing the column width of the format list breaks
  // this test.
  EXPECT_NE(help.out.find("mpeg2-ps      MPEG-2 Program Stream"), std::string::npos) << help.out;
  EXPECT_TRUE(help.err.empty());

  for (const char *command : {"settings", "volumes"}) {
    ParseOutcome other = Parse({command, "--help"}, line);
    EXPECT_NE(other.out.find(std::string("Usage: tavwrite ") + command), std::string::npos) << other.out;
    // The shorter word matches both "Example:" and "Examples:".
    EXPECT_NE(other.out.find("Example"), std::string::npos) << other.out;
  }
  ParseOutcome version = Parse({"--version"}, line);
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.status, kExitSuccess);
  EXPECT_EQ(version.out, VersionText() + "\n");
  EXPECT_EQ(VersionText().rfind("tavwrite ", 0), 0u);
}

}  // namespace
