#include "cli/nearest_name.h"

#include <gtest/gtest.h>

namespace {

TEST(CliNearestName, AUniquePrefixOrAtMostTwoEditsFindsTheName) {
  const std::vector<std::string> commands = {"write", "settings", "volumes", "repair"};
  const std::vector<std::string> options = {"--output", "--overwrite", "--boundary", "--format", "--parents"};
  struct Case {
    const std::vector<std::string> *known;
    const char *typed;
    const char *meant;
  } cases[] = {
      {&commands, "wrte", "write"},        // a letter left out
      {&commands, "wirte", "write"},       // two neighbours swapped
      {&commands, "writes", "write"},      // one too many
      {&commands, "rapair", "repair"},     // one changed
      {&commands, "vol", "volumes"},       // a prefix, four letters short
      {&commands, "record", ""},           // four edits from repair
      {&commands, "wxyzte", ""},           // three edits
      {&options, "--boundry", "--boundary"},
      {&options, "--bound", "--boundary"},
      {&options, "--frmat", "--format"},
      {&options, "--o", ""},               // begins two names: no prefix, and far from both
      {&options, "--outptu", "--output"},
      {&options, "--", ""},
      {&options, "--zzz", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(NearestName(c.typed, *c.known), c.meant) << c.typed;
}

TEST(CliNearestName, TheFirstOfEquallyNearNamesWins) {
  EXPECT_EQ(NearestName("--ab", {"--ax", "--xb"}), "--ax");
  EXPECT_EQ(NearestName("--ab", {"--xb", "--ax"}), "--xb");
}

}  // namespace
