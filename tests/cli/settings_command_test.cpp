#include "cli/settings_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "host/com_writer_link.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

class CliSettingsCommand : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }
  std::string Settings(CommandLine line) {
    CComWriterLink link;
    EXPECT_EQ(link.Create(), S_OK);
    FILE *out = std::tmpfile();
    EXPECT_EQ(RunSettingsCommand(line, link.Writer(), link.FileSink(), out, stderr), kExitSuccess);
    std::rewind(out);
    char buffer[2048] = {};
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    return std::string(buffer, got);
  }
  TempDir dir;
};

TEST_F(CliSettingsCommand, SettingsShowThePagesRowsAndApplyAsItDoes) {
  // A key of its own: a Windows registry outlives the test process.
  const std::string key = "Software\\TavwriteCliTest" + std::to_string(std::random_device{}());
  CommandLine line;
  line.registryBase = key;
  std::string shown = Settings(line);
  EXPECT_NE(shown.find("Filter Registry Base   " + key + "\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Input Stream           Unknown Stream Format\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Current Output File    \n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Filesystem Limits      Over 4GB access forbidden by file system\n"), std::string::npos);
  EXPECT_NE(shown.find("Max File Size          4261412863 bytes\n"), std::string::npos) << shown;
  // Set per recording, never stored: a fresh writer has none.
  EXPECT_NE(shown.find("Max Volume Time        no limit\n"), std::string::npos) << shown;

  // A boundary is kept by the writer and is there for the next one.
  line.boundary = 100 << 20;
  EXPECT_NE(Settings(line).find("Max File Size          104857600 bytes\n"), std::string::npos);
  line.boundary.reset();
  EXPECT_NE(Settings(line).find("Max File Size          104857600 bytes\n"), std::string::npos);
  // Below the floor the writer clamps.
  line.boundary = 1000;
  EXPECT_NE(Settings(line).find("Max File Size          11534335 bytes\n"), std::string::npos);

  // The file system of an output path, which is not created.
  line.boundary.reset();
  line.output = dir.File("rec.mpg");
  shown = Settings(line);
  EXPECT_NE(shown.find("Current Output File    " + dir.File("rec.mpg") + "\n"), std::string::npos) << shown;
  EXPECT_FALSE(FileExists(dir.File("rec.mpg")));
}

// A boundary below the writer's smallest is stored raised, and one line on
// stderr names the size used.
TEST_F(CliSettingsCommand, ABoundaryBelowTheWritersSmallestIsRaisedWithOneLineNamingTheSizeUsed) {
  CComWriterLink link;
  ASSERT_EQ(link.Create(), S_OK);
  CommandLine line;
  line.registryBase = "Software\\TavwriteCliTest" + std::to_string(std::random_device{}());
  struct Case {
    int64_t option;
    std::string said;
  } cases[] = {
      {1000, "tavwrite: --boundary 1000 is below the smallest boundary the writer takes; using 11534335 bytes\n"},
      {100 << 20, ""},
  };
  for (const Case &c : cases) {
    line.boundary = c.option;
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    EXPECT_EQ(RunSettingsCommand(line, link.Writer(), link.FileSink(), out, err), kExitSuccess);
    std::rewind(err);
    char buffer[512] = {};
    const size_t got = std::fread(buffer, 1, sizeof buffer - 1, err);
    EXPECT_EQ(std::string(buffer, got), c.said);
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
