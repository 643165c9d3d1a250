// Frame durations from parameter sets built bit by bit: what real encoders
// do not write (an HEVC VPS's timing), and bytes that lie.
#include "media/frame_duration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A NAL unit of start code, `header` and the bits of `fields` (text of 0s
// and 1s, spaces ignored) with a stop bit, emulation prevention put in.
std::vector<uint8_t> Nal(std::vector<uint8_t> header, const std::string &fields) {
  std::string bits;
  for (char c : fields) {
    if (c == '0' || c == '1') bits += c;
  }
  bits += '1';
  while (bits.size() % 8 != 0) bits += '0';
  std::vector<uint8_t> out = {0, 0, 0, 1};
  for (uint8_t byte : header) out.push_back(byte);
  int zeros = 0;
  for (size_t i = 0; i < bits.size(); i += 8) {
    const uint8_t byte = static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::string Bits32(uint32_t value) {
  std::string text;
  for (int i = 31; i >= 0; --i) text += ((value >> i) & 1) != 0 ? '1' : '0';
  return text;
}

// A VPS of one layer and sub-layer: its timing `units` / `scale`, or none.
std::vector<uint8_t> Vps(bool timed, uint32_t units, uint32_t scale) {
  const std::string profile = "00 0 00001 01100000000000000000000000000000" + std::string(48, '0') + "00011110";
  return Nal({0x40, 0x01}, "0000 11 000000 000 1 1111111111111111" + profile + " 1 00101 011 00110 000000 1 " +
                               (timed ? "1" + Bits32(units) + Bits32(scale) + "0" : "0"));
}

TEST(FrameDuration, AnHevcVpsTellsTheRateWhereNoSpsDoes) {
  std::vector<uint8_t> cut = Vps(true, 1, 50);
  cut.resize(cut.size() - 5);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int64_t ticks;
  };
  const Case cases[] = {
      {"50 a second", Vps(true, 1, 50), 1800},
      {"30000/1001", Vps(true, 1001, 30000), 3003},
      {"no timing", Vps(false, 0, 0), 0},
      {"a zero time scale", Vps(true, 1, 0), 0},
      {"a picture of an hour", Vps(true, 3600, 1), 0},
      {"cut short inside the timing", cut, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ticks, VideoFrameTicks(VideoCodec::kHevc, c.bytes.data(), c.bytes.size()));
  }
}

}  // namespace
