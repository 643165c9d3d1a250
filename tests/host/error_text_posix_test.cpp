#include "host/error_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HostErrorText, OneLineWithTheSystemTextAndTheCode) {
  EXPECT_EQ(FailureLine("cannot create /x/y.mpg", HResultFromWin32(5)),
            "tavwrite: cannot create /x/y.mpg: Access is denied (0x80070005)");
  EXPECT_EQ(FailureLine("cannot read in.mpg", HResultFromWin32(2)),
            "tavwrite: cannot read in.mpg: The system cannot find the file specified (0x80070002)");
  EXPECT_EQ(FailureLine("write", HResultFromWin32(112)),
            "tavwrite: write: There is not enough space on the disk (0x80070070)");
}

TEST(HostErrorText, ComCodesHaveTheirSdkTexts) {
  EXPECT_EQ(SystemErrorText(static_cast<HRESULT>(0x80004005u)), "Unspecified error");
  EXPECT_EQ(SystemErrorText(static_cast<HRESULT>(0x80030070u)),
            "There is insufficient disk space to complete operation");
}

}  // namespace
