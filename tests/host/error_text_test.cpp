/*
 * Checks that unknown codes still yield text, and that HResultFromWin32 keeps the low 16 bits.
 */
#include "host/error_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HostErrorText, UnknownCodesStillGiveText) {
  EXPECT_FALSE(SystemErrorText(static_cast<HRESULT>(0xA0040001u)).empty());
  EXPECT_EQ(HResultFromWin32(0), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(0x12345)), 0x80072345u);
}

}  // namespace
