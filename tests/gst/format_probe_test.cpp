// The first bytes held until the program's detection can tell the format.
#include "gst/format_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/input_format.h"

namespace {

// A transport stream's packets: sync byte, a PID, no payload of note.
std::vector<uint8_t> TransportPackets(size_t packets) {
  std::vector<uint8_t> bytes(packets * 188, 0xFF);
  for (size_t i = 0; i < packets; ++i) {
    bytes[i * 188] = 0x47;
    bytes[i * 188 + 1] = 0x01;
    bytes[i * 188 + 2] = 0x00;
    bytes[i * 188 + 3] = 0x10;
  }
  return bytes;
}

TEST(FormatProbe, HoldsBuffersUntilTheDetectionBytesAreThere) {
  CFormatProbe probe;
  const std::vector<uint8_t> packets = TransportPackets(kDetectionBytes / 188 + 1);
  size_t given = 0;
  // Buffers of one packet each: only the one that completes the detection
  // bytes says enough.
  while (given + 188 < kDetectionBytes) {
    EXPECT_FALSE(probe.Hold(packets.data() + given, 188)) << given;
    given += 188;
  }
  EXPECT_TRUE(probe.Hold(packets.data() + given, 188));
  given += 188;
  EXPECT_EQ(probe.Bytes().size(), given);
  EXPECT_TRUE(std::memcmp(probe.Bytes().data(), packets.data(), given) == 0);
  ASSERT_NE(probe.Detect(), nullptr);
  EXPECT_STREQ(probe.Detect()->name, "mpeg2-ts");
  probe.Clear();
  EXPECT_TRUE(probe.Empty());
}

TEST(FormatProbe, DetectsFromFewerBytesAndRefusesBytesNoFormatFits) {
  CFormatProbe probe;
  std::vector<uint8_t> packets = TransportPackets(4);
  EXPECT_FALSE(probe.Hold(packets.data(), packets.size()));
  ASSERT_NE(probe.Detect(), nullptr);
  EXPECT_STREQ(probe.Detect()->name, "mpeg2-ts");

  CFormatProbe junk;
  const std::vector<uint8_t> bytes(kDetectionBytes * 2, 0x5A);
  EXPECT_TRUE(junk.Hold(bytes.data(), bytes.size()));
  EXPECT_EQ(junk.Detect(), nullptr);
  // Only the first detection bytes are looked at, as the program looks.
  CFormatProbe late;
  std::vector<uint8_t> tail(kDetectionBytes, 0x5A);
  std::vector<uint8_t> more = TransportPackets(8);
  late.Hold(tail.data(), tail.size());
  late.Hold(more.data(), more.size());
  EXPECT_EQ(late.Detect(), nullptr);
}

}  // namespace
