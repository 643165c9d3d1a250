/*
 * Checks how an HRESULT becomes the one line a user sees: program name, what failed, the system's
 * text and the code in hex. Outside Windows the texts are compared exactly; on Windows only their
 * form is.
 */
#include "cli/error_text.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

#ifndef _WIN32
TEST(CliErrorText, OneLineWithTheSystemTextAndTheCode) {
  EXPECT_EQ(FailureLine("cannot create /x/y.mpg", HResultFromWin32(5)),
            "tavwrite: cannot create /x/y.mpg: Access is denied (0x80070005)");
  EXPECT_EQ(FailureLine("cannot read in.mpg", HResultFromWin32(2)),
            "tavwrite: cannot read in.mpg: The system cannot find the file specified (0x80070002)");
  EXPECT_EQ(FailureLine("write", HResultFromWin32(112)),
            "tavwrite: write: There is not enough space on the disk (0x80070070)");
}

TEST(CliErrorText, ComCodesHaveTheirSdkTexts) {
  // The cast is needed because HRESULT is signed and the constant lies above its positive range.
  EXPECT_EQ(SystemErrorText(static_cast<HRESULT>(0x80004005u)), "Unspecified error");
  EXPECT_EQ(SystemErrorText(static_cast<HRESULT>(0x80030070u)),
            "There is insufficient disk space to complete operation");
}
#else
// FormatMessage's texts differ between Windows and Wine; the line keeps its
// form: one line, no closing period, the code in hex.
TEST(CliErrorText, OneLineWithTheSystemTextAndTheCode) {
  const std::regex form("tavwrite: cannot create C:\\\\x\\\\y\\.mpg: [^\r\n]*[^.\r\n ] \\(0x80070005\\)");
  std::string line = FailureLine("cannot create C:\\x\\y.mpg", HResultFromWin32(5));
  EXPECT_TRUE(std::regex_match(line, form)) << line;
  // Leaving off the first letter lets the match hold whether the word is capitalised or not.
  EXPECT_NE(line.find("enied"), std::string::npos) << line;
}
#endif

TEST(CliErrorText, UnknownCodesStillGiveText) {
  EXPECT_FALSE(SystemErrorText(static_cast<HRESULT>(0xA0040001u)).empty());
  EXPECT_EQ(HResultFromWin32(0), S_OK);
  // Only the low 16 bits of the error number are kept: 0x12345 becomes 0x2345 under 0x80070000.
  // Zero is the exception above and stays S_OK.
  EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(0x12345)), 0x80072345u);
}

}  // namespace
