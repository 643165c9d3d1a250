/*
 * Finds where transport packets begin and at what size, and decodes the header of a PES packet
 * with its time stamps. Both work on the caller's buffer alone and keep no state between calls.
 */
#include "media/ts_packets.h"

namespace {

// Running out of data counts as a mismatch, so the buffer must reach the last sync byte asked for.
bool SyncRepeats(const uint8_t *data, size_t size, size_t first, const TsLayout &layout, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = first + layout.syncOffset + static_cast<size_t>(i) * layout.packetBytes;
    if (at >= size || data[at] != kTsSync) return false;
  }
  return true;
}

// Joins 3, 8, 7, 8 and 7 bits into 33, dropping the marker bits: 21 00 05 BF 21 gives 65536 +
// 24448 + 16 = 90000.
int64_t ReadStamp(const uint8_t *p) {
  return (static_cast<int64_t>((p[0] >> 1) & 0x07) << 30) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] >> 1) << 15) | (static_cast<int64_t>(p[3]) << 7) | (p[4] >> 1);
}

}  // namespace

TsLayoutMatch FindTsLayout(const uint8_t *data, size_t size, uint32_t minimumPackets) {
  TsLayoutMatch match;
  if (data == nullptr || minimumPackets == 0) return match;
  const TsLayout forms[] = {{kTsPacketBytes, 0}, {kM2tsPacketBytes, 4}};
  // The lowest offset wins, and 188 is tried before 192 at each.
  for (size_t first = 0; first < kM2tsPacketBytes && first < size; ++first) {
    for (const TsLayout &form : forms) {
      if (SyncRepeats(data, size, first, form, minimumPackets)) {
        match.layout = form;
        match.firstPacket = first;
        return match;
      }
    }
  }
  return match;
}

bool ReadPesHeader(const uint8_t *data, size_t size, PesHeader *out) {
  if (size < 9 || data[0] != 0 || data[1] != 0 || data[2] != 1) return false;
  PesHeader header;
  header.streamId = data[3];
  // Streams without the optional header (padding, private stream 2, and
  // the like) carry their data right after the length.
  const uint8_t id = header.streamId;
  if (id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 || id == 0xF8 ||
      id == 0xFF || (data[6] & 0xC0) != 0x80) {
    header.headerBytes = 6;
    *out = header;
    return true;
  }
  // data[8] counts the bytes after the ninth: 10 for two stamps gives 19.
  header.headerBytes = 9u + data[8];
  const uint8_t flags = data[7] >> 6;
  // A buffer ending before byte 14 still answers true, without stamps.
  if ((flags & 0x02) != 0 && size >= 14) {
    header.hasPts = true;
    header.pts = ReadStamp(data + 9);
    if (flags == 0x03 && size >= 19) {
      header.hasDts = true;
      header.dts = ReadStamp(data + 14);
    }
  }
  *out = header;
  return true;
}
