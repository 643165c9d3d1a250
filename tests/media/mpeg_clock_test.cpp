/*
 * Checks that the time stamp and SCR readers and writers agree with each other and with known
 * bytes, and that clock shifts clamp at zero. The first test feeds fixed bytes to the readers
 * alone, so an error mirrored in writer and reader cannot hide behind the round trips that follow.
 */
#include "media/mpeg_clock.h"

#include <gtest/gtest.h>

namespace {

// Field bytes as a real multiplexer wrote them (PTS 48600, DTS 45000, SCR 0).
TEST(PackMpegClock, ReadsFieldsOfARealStream) {
  const uint8_t pts[5] = {0x31, 0x00, 0x03, 0x7B, 0xB1};
  const uint8_t dts[5] = {0x11, 0x00, 0x03, 0x5F, 0x91};
  const uint8_t scr[6] = {0x44, 0x00, 0x04, 0x00, 0x04, 0x01};
  // Worked through: 0x03 >> 1 gives 1 << 15 = 32768, 0x7B << 7 gives 15744 and 0xB1 >> 1 gives 88,
  // in all 48600.
  EXPECT_EQ(48600, ReadTimeStamp(pts));
  EXPECT_EQ(45000, ReadTimeStamp(dts));
  EXPECT_EQ(0, ReadMpeg2Scr(scr).base);
  EXPECT_EQ(0u, ReadMpeg2Scr(scr).extension);
}

TEST(PackMpegClock, TimeStampsRoundTripWithPrefixAndMarkers) {
  for (int64_t value : {int64_t{0}, int64_t{1}, int64_t{0x1000}, int64_t{0x1FFFFFFFF}, int64_t{0x123456789}}) {
    uint8_t field[5] = {};
    WriteTimeStamp(field, kPtsWithDtsPrefix, value);
    EXPECT_EQ(value, ReadTimeStamp(field));
    EXPECT_EQ(0x30, field[0] & 0xF0);
    EXPECT_EQ(1, field[0] & 1);
    EXPECT_EQ(1, field[2] & 1);
    EXPECT_EQ(1, field[4] & 1);
  }
  uint8_t field[5] = {};
  WriteTimeStamp(field, kPtsOnlyPrefix, 0x200000000 | 0x1234);  // bit 33 is dropped
  EXPECT_EQ(0x1234, ReadTimeStamp(field));
}

TEST(PackMpegClock, Mpeg2ClockRoundTripsAndClearsBit32ForDvd) {
  for (int64_t base : {int64_t{0}, int64_t{0x4000}, int64_t{0x1FFFFFFFF}, int64_t{0x155555555}}) {
    for (uint32_t extension : {0u, 1u, 299u}) {
      uint8_t field[6] = {};
      WriteMpeg2Scr(field, base, extension, false);
      Mpeg2Scr read = ReadMpeg2Scr(field);
      EXPECT_EQ(base, read.base);
      EXPECT_EQ(extension, read.extension);
      EXPECT_EQ(0x44, field[0] & 0xC4);
      EXPECT_EQ(0x04, field[2] & 0x04);
      EXPECT_EQ(0x04, field[4] & 0x04);
      EXPECT_EQ(0x01, field[5] & 0x01);
      // Overwrites the same field. Bit 32 of the base sits at 0x20 of byte 0, so 0x1FFFFFFFF reads
      // back as 0xFFFFFFFF.
      WriteMpeg2Scr(field, base, extension, true);
      EXPECT_EQ(base & 0xFFFFFFFF, ReadMpeg2Scr(field).base);
      EXPECT_EQ(0, field[0] & 0x20);
    }
  }
}

TEST(PackMpegClock, ShiftNeverGoesBelowZero) {
  EXPECT_EQ(0x1000, ShiftClock(0x5000, -0x4000));
  EXPECT_EQ(0, ShiftClock(0x3000, -0x4000));
  EXPECT_EQ(0, ShiftClock(0x4000, -0x4000));
  EXPECT_EQ(1, ShiftClock(0x4001, -0x4000));
}

}  // namespace
