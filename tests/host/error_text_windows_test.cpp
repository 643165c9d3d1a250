#include "host/error_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// FormatMessage's texts differ between Windows and Wine; the line keeps its
// form: one line, no closing period, the code in hex.
TEST(HostErrorText, OneLineWithTheSystemTextAndTheCode) {
  const std::regex form("tavwrite: cannot create C:\\\\x\\\\y\\.mpg: [^\r\n]*[^.\r\n ] \\(0x80070005\\)");
  std::string line = FailureLine("cannot create C:\\x\\y.mpg", HResultFromWin32(5));
  EXPECT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_NE(line.find("enied"), std::string::npos) << line;
}

}  // namespace
