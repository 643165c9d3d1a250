// A volume's own Duration in its Info, whatever room the Info has for it,
// and the whole stream's DURATION tags made Voids; the CRC-32 an element
// holds stays right.
#include "pack/mkv_volume_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mkv_builder.h"

namespace {

// The terminating null is left out, so the element's size counts only the characters.
MkvBytes Text(const char *value) { return MkvBytes(value, value + std::strlen(value)); }

// `bytes` is the length of the whole element, head included: VoidOf(11) takes exactly the room of
// a Duration with a 2-byte id, a 1-byte size and 8 bytes of value.
MkvBytes VoidOf(size_t bytes) {
  MkvBytes out(bytes);
  WriteEbmlVoid(out.data(), bytes);
  return out;
}

// `children` come behind the TimestampScale, and there is no CRC-32 here.
MkvBytes InfoOf(const MkvBytes &children) { return Element(kMkvInfoId, Join({Uint(kMkvTimestampScaleId, 1000000), children})); }

// The Duration needs 11 bytes when it replaces a Void. From 15 bytes, 4 are left, enough for
// another Void; from 12, one is left, and a Void needs at least an id and a size byte.
TEST(MkvVolumeInfo, TheDurationGoesWhereInfoHasRoomForIt) {
  struct Case {
    const char *what;
    MkvBytes info;
    bool written;
  } cases[] = {
      {"a Duration of 8 bytes", InfoOf(Element(kMkvDurationId, MkvBytes(8, 0))), true},
      {"a Duration of 4 bytes", InfoOf(Element(kMkvDurationId, MkvBytes(4, 0))), true},
      {"a Void just as long as a Duration", InfoOf(VoidOf(11)), true},
      {"a longer Void: a Void stays behind", InfoOf(VoidOf(15)), true},
      {"a Void one byte longer: no Void of one byte can stay", InfoOf(VoidOf(12)), false},
      {"a Void too short", InfoOf(VoidOf(10)), false},
      {"no room at all", InfoOf({}), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MkvBytes info = c.info;
    EXPECT_EQ(SetInfoDuration(info, 1234.0), c.written);
    // The length holds in both outcomes, since a change would shift whatever follows the Info.
    EXPECT_EQ(info.size(), c.info.size());
    if (!c.written) {
      EXPECT_EQ(info, c.info);
      // -1 stands for an Info without a Duration.
      EXPECT_DOUBLE_EQ(InfoDurationOf(info), -1);
      continue;
    }
    // 1234 is exact in a 4-byte float too, so one comparison serves both widths.
    EXPECT_DOUBLE_EQ(InfoDurationOf(info), 1234.0);
    EXPECT_EQ(TimestampScaleOf(info), 1000000u);
  }
}

TEST(MkvVolumeInfo, AnInfoWithoutADurationIsGivenRoomForOneAndItsCrcStaysRight) {
  // The CRC-32 starts as zeros, so the value checked below has to come from the calls under test.
  const MkvBytes info = Element(kMkvInfoId, Join({Element(kEbmlCrc32Id, MkvBytes(4, 0)), Uint(kMkvTimestampScaleId, 500)}));
  MkvBytes grown = InfoWithDurationRoom(info);
  // An 8-byte size field and a Void of 11 bytes.
  ASSERT_EQ(grown.size(), info.size() + 7 + kMkvDurationElementBytes);
  ASSERT_TRUE(SetInfoDuration(grown, 40.0));
  EXPECT_DOUBLE_EQ(InfoDurationOf(grown), 40.0);
  EXPECT_EQ(TimestampScaleOf(grown), 500u);
  // Info's head is now 4 bytes of id and 8 of size; the CRC-32 element's own id and size take 2
  // more.
  const size_t crcBody = 12 + 2;
  uint32_t crc = 0;
  // The CRC-32 is stored lowest byte first and covers what follows it in the Info.
  for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(grown[crcBody + i]) << (8 * i);
  EXPECT_EQ(crc, EbmlCrc32(grown.data() + crcBody + 4, grown.size() - crcBody - 4));
  // An Info that already has a Duration gives an empty result, not a copy.
  EXPECT_TRUE(InfoWithDurationRoom(InfoOf(Element(kMkvDurationId, MkvBytes(8, 0)))).empty());
}

TEST(MkvVolumeInfo, OnlyTheDurationTagsBecomeVoids) {
  const auto simple = [](const char *name, const char *value) {
    return Element(kMkvSimpleTagId, Join({Element(kMkvTagNameId, Text(name)), Element(0x4487, Text(value))}));
  };
  // The second Tag holds both names, so voiding the whole Tag would lose libx264.
  const MkvBytes tags = Element(kMkvTagsId, Join({Element(kEbmlCrc32Id, MkvBytes(4, 0)),
                                                  Element(kMkvTagId, simple("ENCODER", "Lavf")),
                                                  Element(kMkvTagId, Join({simple("ENCODER", "libx264"),
                                                                           simple("DURATION", "00:00:28.021000000")}))}));
  MkvBytes voided = tags;
  ASSERT_TRUE(VoidDurationTags(voided));
  ASSERT_EQ(voided.size(), tags.size());
  const std::string text(voided.begin(), voided.end());
  EXPECT_EQ(text.find("DURATION"), std::string::npos);
  // The value must go as well as the name: changing only the element's id would leave the text in
  // the Void.
  EXPECT_EQ(text.find("00:00:28"), std::string::npos);
  EXPECT_NE(text.find("libx264"), std::string::npos);
  EXPECT_NE(text.find("Lavf"), std::string::npos);
  uint32_t crc = 0;
  // Tags' head of 5 bytes, then its CRC-32 element's 2.
  for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(voided[7 + i]) << (8 * i);
  EXPECT_EQ(crc, EbmlCrc32(voided.data() + 11, voided.size() - 11));
  // Nothing to do a second time.
  MkvBytes again = voided;
  EXPECT_FALSE(VoidDurationTags(again));
  // A false result also means that no byte was changed.
  EXPECT_EQ(again, voided);
}

}  // namespace
