/*
 * Runs argument lists through the command line parser and checks both results of a parse: the
 * CommandLine it fills and the ParseOutcome it returns. An outcome with run set means a command is
 * to be carried out. Otherwise status, out and err hold what the program should exit with and
 * print, so help, version and usage errors can be tested without starting a process. The tests go
 * from accepted options and defaults to the exact text of mistakes, then to help.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace {

// The vector is taken by value because the program name is put in front of it, so the caller's
// list, such as the const cases below, stays as it was. Tests therefore list only what a user
// types after the program name.
ParseOutcome Parse(std::vector<std::string> arguments, CommandLine &line) {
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
  EXPECT_EQ(line.input, "-");
  EXPECT_EQ(line.output, "/m/rec.mpg");
  EXPECT_EQ(line.format, "dvd");
  // The suffix M counts in powers of 1024, so 100M becomes 100 * 1048576 = 104857600 bytes.
  EXPECT_EQ(line.boundary, 100ll << 20);
  // An optional without a value compares unequal to false, so this also proves that "off" was
  // stored and not merely left unset.
  EXPECT_EQ(line.extendedAccess, false);
  EXPECT_EQ(line.registryBase, "Software\\Test");
  // Sizes may be written in hex: 0x8000 is 32768 bytes.
  EXPECT_EQ(line.sampleSize, 0x8000);
  EXPECT_TRUE(line.overwrite);
  EXPECT_TRUE(line.quiet);

  // A fresh object is needed here, since overwrite is already true in the first one and would hide
  // a -y that did nothing.
  CommandLine shortForm;
  ASSERT_TRUE(Parse({"write", "in.mpg", "-o", "out.mpg", "-y"}, shortForm).run);
  EXPECT_TRUE(shortForm.overwrite);
}

TEST(CliCommandLine, DefaultsLeaveSettingsAlone) {
  CommandLine line;
  ASSERT_TRUE(Parse({"write", "in.mpg", "-o", "out.mpg"}, line).run);
  EXPECT_EQ(line.format, "auto");
  // These three stay empty when not given, so that a command can tell "leave the stored setting
  // alone" from a value the user chose, including off.
  EXPECT_FALSE(line.boundary.has_value());
  EXPECT_FALSE(line.extendedAccess.has_value());
  EXPECT_FALSE(line.registryBase.has_value());
  EXPECT_EQ(line.sampleSize, 192 * 1024);
  EXPECT_FALSE(line.overwrite);
  EXPECT_FALSE(line.quiet);

  // The settings command takes the path as the option --output, while volumes takes it as a plain
  // argument. Both end up in the same output field.
  CommandLine settings;
  ASSERT_TRUE(Parse({"settings", "--extended-access", "on", "--output", "/m/x.mpg"}, settings).run);
  EXPECT_EQ(settings.command, Command::kSettings);
  EXPECT_EQ(settings.extendedAccess, true);
  EXPECT_EQ(settings.output, "/m/x.mpg");

  CommandLine volumes;
  ASSERT_TRUE(Parse({"volumes", "/m/x.mpg"}, volumes).run);
  EXPECT_EQ(volumes.command, Command::kVolumes);
  EXPECT_EQ(volumes.output, "/m/x.mpg");
}

// Each mistake: the exact first line, then the line pointing at the help of
// the command it was made in.
TEST(CliCommandLine, UsageErrorsExitTwoNamingTheMistakeThenTheHelpToRead) {
  // Mistakes made before a command is recognised point at the program's help; those made after it
  // point at the help of that command. The hint depends on this, not on the prefix of the first
  // line: a missing --output is reported as plain "tavwrite:" and still gets the hint for write.
  const std::string program = "Run 'tavwrite --help' for the commands.";
  const std::string write = "Run 'tavwrite write --help' for its options.";
  struct Case {
    std::vector<std::string> arguments;
    std::string first;
    std::string hint;
  } cases[] = {
      {{"wrte"}, "tavwrite: unknown command 'wrte' (did you mean 'write'?)", program},
      {{"wirte", "in", "-o", "x"}, "tavwrite: unknown command 'wirte' (did you mean 'write'?)", program},
      {{"vol", "x"}, "tavwrite: unknown command 'vol' (did you mean 'volumes'?)", program},
      {{"record"}, "tavwrite: unknown command 'record'", program},
      {{"--zzz", "write"}, "tavwrite: unknown option '--zzz'", program},
      {{"write", "in.mpg", "-o", "x", "--boundry", "100M"},
       "tavwrite write: unknown option '--boundry' (did you mean '--boundary'?)", write},
      // Before the missing --output, which CLI11 would name first.
      {{"write", "in.mpg", "--frmat", "x"}, "tavwrite write: unknown option '--frmat' (did you mean '--format'?)",
       write},
      {{"write", "--bound=1G", "in", "-o", "x"}, "tavwrite write: unknown option '--bound' (did you mean '--boundary'?)",
       write},
      {{"write", "in", "-o", "x", "--zzz"}, "tavwrite write: unknown option '--zzz'", write},
      {{"write", "in", "-qz", "-o", "x"}, "tavwrite write: unknown option '-z'", write},
      // A value that looks like an option is the option's, not a mistake.
      {{"write", "in", "-o", "x", "--registry-base", "--zzz", "--bogus"}, "tavwrite write: unknown option '--bogus'",
       write},
      {{"settings", "--overwrite"}, "tavwrite settings: unknown option '--overwrite'",
       "Run 'tavwrite settings --help' for its options."},
      {{"write", "in.mpg"}, "tavwrite: --output is required", write},
      {{"write", "-o", "x.mpg"}, "tavwrite: INPUT is required", write},
      {{"write", "in", "-o", "x", "--boundary", "12X"},
       "tavwrite: --boundary: '12X': unknown suffix 'X' (use K, M, G for powers of 1024, KB, MB, GB for powers of 1000)",
       write},
      {{"write", "in", "-o", "x", "--extended-access", "yes"}, "tavwrite: --extended-access: 'yes': use on or off",
       write},
      {{"volumes", "a", "b"}, "tavwrite: The following argument was not expected: b",
       "Run 'tavwrite volumes --help' for its options."},
  };
  // Each case parses into a new CommandLine, so values left by one failed parse cannot reach the
  // next.
  for (const Case &c : cases) {
    CommandLine line;
    ParseOutcome outcome = Parse(c.arguments, line);
    EXPECT_FALSE(outcome.run) << c.first;
    EXPECT_EQ(outcome.status, kExitUsage) << c.first;
    // The whole text is compared, so an additional line, a missing newline or a second reported
    // mistake fails the case.
    EXPECT_EQ(outcome.err, c.first + "\n" + c.hint + "\n");
    EXPECT_TRUE(outcome.out.empty()) << c.first;
  }
}

TEST(CliCommandLine, NoCommandPrintsTheProgramsHelpAsAUsageError) {
  CommandLine line;
  // An empty list still holds the program name once Parse has added it, so this is the program
  // started with no arguments. It prints the same text as --help, but on the error stream and with
  // the usage status.
  ParseOutcome outcome = Parse({}, line);
  ParseOutcome help = Parse({"--help"}, line);
  EXPECT_FALSE(outcome.run);
  EXPECT_EQ(outcome.status, kExitUsage);
  EXPECT_TRUE(outcome.out.empty());
  EXPECT_EQ(help.status, kExitSuccess);
  // Without this check the comparison below would also hold if both texts were empty.
  EXPECT_NE(outcome.err.find("Usage: tavwrite"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err, help.out);
}

TEST(CliCommandLine, ParentsIsAWriteFlag) {
  CommandLine line;
  ASSERT_TRUE(Parse({"write", "in.mpg", "-o", "out.mpg"}, line).run);
  EXPECT_FALSE(line.parents);
  for (const char *flag : {"-p", "--parents"}) {
    CommandLine given;
    // The directory in this path is not expected to exist. Parsing accepts it all the same,
    // because it only records the flag and the path.
    ASSERT_TRUE(Parse({"write", "in.mpg", flag, "-o", "/no/such/out.mpg"}, given).run) << flag;
    EXPECT_TRUE(given.parents) << flag;
  }
  ParseOutcome help = Parse({"write", "--help"}, line);
  EXPECT_NE(help.out.find("-p,--parents"), std::string::npos) << help.out;
}

TEST(CliCommandLine, HelpWithExamplesAndVersionGoToStandardOutput) {
  CommandLine line;
  ParseOutcome help = Parse({"write", "--help"}, line);
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.status, kExitSuccess);
  EXPECT_NE(help.out.find("Usage: tavwrite write"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  EXPECT_NE(help.out.find("mpeg2-ps      MPEG-2 Program Stream"), std::string::npos) << help.out;
  EXPECT_TRUE(help.err.empty());

  for (const char *command : {"settings", "volumes"}) {
    ParseOutcome other = Parse({command, "--help"}, line);
    EXPECT_NE(other.out.find(std::string("Usage: tavwrite ") + command), std::string::npos) << other.out;
    // Searching for "Example" without the s matches both a heading for one example and a heading
    // for several.
    EXPECT_NE(other.out.find("Example"), std::string::npos) << other.out;
  }
  ParseOutcome version = Parse({"--version"}, line);
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.status, kExitSuccess);
  EXPECT_EQ(version.out, VersionText() + "\n");
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(VersionText().rfind("tavwrite ", 0), 0u);
}

}  // namespace
