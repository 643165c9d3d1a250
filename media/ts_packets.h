// The packets of an MPEG transport stream as the splitter reads them: 188
// bytes each, or 192 where every packet carries a 4-byte arrival time
// before its sync byte (M2TS, as camcorders and Blu-ray write). Every
// function reads only inside the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kTsSync = 0x47;
constexpr uint32_t kTsPacketBytes = 188;
constexpr uint32_t kM2tsPacketBytes = 192;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kNullPid = 0x1FFF;

// The packet form of a stream: its size and where the sync byte lies in a
// packet (0 for 188, 4 for 192).
struct TsLayout {
  uint32_t packetBytes = 0;  // 0 = not known
  uint32_t syncOffset = 0;
};

// The layout and the offset of the first packet, found from sync bytes that
// repeat at one packet size for `minimumPackets` packets in a row from the
// first few hundred bytes; packetBytes 0 when neither size fits.
struct TsLayoutMatch {
  TsLayout layout;
  size_t firstPacket = 0;
};
TsLayoutMatch FindTsLayout(const uint8_t *data, size_t size, uint32_t minimumPackets);

// The fields of one packet header. `payload` is the offset of the payload
// from the packet's first byte (the arrival time prefix included), equal to
// the packet size when there is none.
struct TsPacket {
  uint16_t pid = 0;
  bool unitStart = false;        // payload_unit_start_indicator
  bool randomAccess = false;     // adaptation field random_access_indicator
  bool hasPcr = false;
  uint8_t continuity = 0;        // continuity_counter
  bool hasPayload = false;
  uint32_t payload = 0;
  int64_t pcrBase = 0;           // 90 kHz part of the PCR when hasPcr
};

// Reads the packet whose first byte (arrival time prefix included) is
// `packet`; false when its sync byte is not where the layout says.
inline bool ReadTsPacket(const uint8_t *packet, const TsLayout &layout, TsPacket *out) {
  const uint8_t *p = packet + layout.syncOffset;
  if (p[0] != kTsSync) return false;
  TsPacket result;
  result.pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
  result.unitStart = (p[1] & 0x40) != 0;
  result.continuity = p[3] & 0x0F;
  const uint8_t control = (p[3] >> 4) & 0x03;
  uint32_t payload = 4;
  if ((control & 0x02) != 0) {
    const uint32_t fieldLength = p[4];
    if (fieldLength > 0 && fieldLength <= 183) {
      result.randomAccess = (p[5] & 0x40) != 0;
      if ((p[5] & 0x10) != 0 && fieldLength >= 7) {
        result.hasPcr = true;
        result.pcrBase = (static_cast<int64_t>(p[6]) << 25) | (static_cast<int64_t>(p[7]) << 17) |
                         (static_cast<int64_t>(p[8]) << 9) | (static_cast<int64_t>(p[9]) << 1) | (p[10] >> 7);
      }
    }
    payload = 5 + fieldLength;
  }
  result.hasPayload = (control & 0x01) != 0 && payload < kTsPacketBytes;
  result.payload = layout.syncOffset + (result.hasPayload ? payload : kTsPacketBytes);
  *out = result;
  return true;
}

// The PES header at the start of a payload: its stream id and time stamps.
struct PesHeader {
  uint8_t streamId = 0;
  bool hasPts = false;
  bool hasDts = false;
  int64_t pts = 0;
  int64_t dts = 0;
  uint32_t headerBytes = 0;  // offset of the PES payload from the header's first byte
};
// False when `data` does not start with a PES header that fits in `size`.
bool ReadPesHeader(const uint8_t *data, size_t size, PesHeader *out);
