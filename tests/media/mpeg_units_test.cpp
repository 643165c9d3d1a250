// The packet header reading of program streams: time stamps are taken only
// from inside the header the packet declares.
#include <gtest/gtest.h>

#include <vector>

#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"

namespace {

// An MPEG-2 video packet: flag byte `flags`, the declared header length
// `headerLength`, then a PTS and a DTS field (whatever the length says) and
// payload bytes.
std::vector<uint8_t> Mpeg2Packet(uint8_t flags, uint8_t headerLength) {
  std::vector<uint8_t> packet = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, flags, headerLength};
  packet.resize(9 + 10 + 20, 0xAA);
  WriteTimeStamp(packet.data() + 9, kPtsWithDtsPrefix, 90000);
  WriteTimeStamp(packet.data() + 14, kDtsPrefix, 86400);
  const size_t length = packet.size() - 6;
  packet[4] = static_cast<uint8_t>(length >> 8);
  packet[5] = static_cast<uint8_t>(length);
  return packet;
}

TEST(MpegUnits, StampsAreReadOnlyInsideTheDeclaredHeaderLength) {
  struct Case {
    const char *what;
    uint8_t flags;
    uint8_t headerLength;
    uint32_t kind;
  } cases[] = {
      {"PTS and DTS in a header of 10", 0xC0, 10, kPtsWithDts},
      {"PTS and DTS in a longer header (stuffing)", 0xC0, 14, kPtsWithDts},
      {"PTS alone in a header of 5", 0x80, 5, kPtsAlone},
      {"PTS and DTS announced, a header of 5", 0xC0, 5, kNoStamps},
      {"PTS and DTS announced, a header of 9", 0xC0, 9, kNoStamps},
      {"PTS announced, a header of 0", 0x80, 0, kNoStamps},
      {"no stamps", 0x00, 0, kNoStamps},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> packet = Mpeg2Packet(c.flags, c.headerLength);
    const PacketStamps stamps = ReadPacketStamps(packet.data(), packet.size(), 0);
    EXPECT_EQ(c.kind, stamps.kind) << c.what;
    if (c.kind == kNoStamps) continue;
    EXPECT_EQ(9u, stamps.ptsAt) << c.what;
    EXPECT_EQ(90000, stamps.pts) << c.what;
    EXPECT_EQ(c.kind == kPtsWithDts ? 86400 : 90000, stamps.dts) << c.what;
  }
}

// A header cut by the buffer's end reads as no stamps either.
TEST(MpegUnits, AHeaderLengthOutsideTheBufferMeansNoStamps) {
  const std::vector<uint8_t> packet = Mpeg2Packet(0xC0, 10);
  EXPECT_EQ(kNoStamps, ReadPacketStamps(packet.data(), 8, 0).kind);
  EXPECT_EQ(kNoStamps, ReadPacketStamps(packet.data(), 18, 0).kind);
  EXPECT_EQ(kPtsWithDts, ReadPacketStamps(packet.data(), 19, 0).kind);
}

}  // namespace
