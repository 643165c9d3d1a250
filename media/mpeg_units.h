// The units of an MPEG program stream as the splitter recognises them,
// located in a caller's buffer. Every function takes the buffer and its size
// and reads nothing outside it: a unit, packet header, time stamp field or
// navigation field that would run past the end counts as absent.
//
// Offsets are from the buffer's first byte; kNoUnit means "none".
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/byte_codec.h"

constexpr size_t kNoUnit = SIZE_MAX;

constexpr uint8_t kProgramEndId = 0xB9;
constexpr uint8_t kPackId = 0xBA;
constexpr uint8_t kSystemHeaderId = 0xBB;
constexpr uint8_t kFirstPacketId = 0xBC;  // ids from here on are packets
constexpr uint8_t kPrivateStream1Id = 0xBD;
constexpr uint8_t kPaddingId = 0xBE;
constexpr uint8_t kPrivateStream2Id = 0xBF;  // DVD navigation data

// A pack start needs this many bytes from its first byte to the end.
constexpr size_t kPackStartBytes = 12;
// The navigation packet's clock field must lie this close to its pack.
constexpr size_t kDvdPackBytes = 2048;

// 00 00 01 followed by an id byte at `at`.
inline bool IsStartCodeAt(const uint8_t *data, size_t size, size_t at) {
  return at < size && size - at >= 4 && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}
// The next 00 00 01 at or after `from`.
size_t FindStartCodePrefix(const uint8_t *data, size_t size, size_t from);

enum class PackForm { kNone, kMpeg1, kMpeg2 };

// The form a pack header at `at` shows by its marker bits: MPEG-2 when
// (byte 4 & 0xC0) = 0x40, MPEG-1 when (byte 4 & 0xF0) = 0x20. kNone when
// `at` is not a pack start (no 00 00 01 BA, neither form, or fewer than 12
// bytes to the end).
inline PackForm PackFormAt(const uint8_t *data, size_t size, size_t at) {
  if (at >= size || size - at < kPackStartBytes) return PackForm::kNone;
  if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1 || data[at + 3] != kPackId) {
    return PackForm::kNone;
  }
  if ((data[at + 4] & 0xC0) == 0x40) return PackForm::kMpeg2;
  if ((data[at + 4] & 0xF0) == 0x20) return PackForm::kMpeg1;
  return PackForm::kNone;
}
inline bool IsPackStartAt(const uint8_t *data, size_t size, size_t at) {
  return PackFormAt(data, size, at) != PackForm::kNone;
}
// The first pack start at or after `from`, one byte at a time.
size_t FindPackStart(const uint8_t *data, size_t size, size_t from);

// A pack header's length in its own form: 14 bytes plus (byte 13 & 7)
// stuffing for MPEG-2, 12 for MPEG-1.
inline size_t PackHeaderLength(const uint8_t *data, size_t size, size_t at) {
  if (at + 4 < size && (data[at + 4] & 0xC0) == 0x40) {
    return 14 + (at + 13 < size ? (data[at + 13] & 7) : 0);
  }
  return 12;
}
// 6 plus the 16-bit length at bytes 4 and 5 of a system header or packet;
// 0 when those bytes are not in the buffer.
inline size_t UnitLength(const uint8_t *data, size_t size, size_t at) {
  if (at >= size || size - at < 6) return 0;
  return 6 + static_cast<size_t>(GetBE16(data + at + 4));
}
// Past the unit at `at` by its length; the buffer's end when the length is
// not in the buffer or the unit runs past it.
inline size_t StepOverUnit(const uint8_t *data, size_t size, size_t at) {
  const size_t length = UnitLength(data, size, at);
  return length == 0 || length > size - at ? size : at + length;
}
// Where the units of the pack at `at` begin: after its header and after a
// system header directly behind it (both clipped to the buffer).
inline size_t FirstUnitOfPack(const uint8_t *data, size_t size, size_t at) {
  size_t pos = at + PackHeaderLength(data, size, at);
  if (pos >= size) return size;
  if (IsStartCodeAt(data, size, pos) && data[pos + 3] == kSystemHeaderId) pos = StepOverUnit(data, size, pos);
  return pos;
}

// Where the walk of the pack at `at` ends: past its packets, stepping over
// bytes that are no start code, at the next unit that is not a packet (or
// the buffer's end).
size_t PackWalkEnd(const uint8_t *data, size_t size, size_t at);
// The same from the packet at `pos`.
size_t PacketRunEnd(const uint8_t *data, size_t size, size_t pos);

constexpr uint8_t kProgramStreamMapId = 0xBC;

inline bool IsVideoStreamId(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }

// Where the payload of the packet at `at` begins, by the header's own form
// (MPEG-1 or MPEG-2); kNoUnit when the header runs past the packet or the
// buffer. Padding and private stream 2 packets have no header fields.
size_t PacketPayloadStart(const uint8_t *data, size_t size, size_t at);

// The stream type a program stream map at `at` gives the stream `id`; 0
// when the map does not list it (or runs past the buffer).
uint8_t StreamTypeInMap(const uint8_t *data, size_t size, size_t at, uint8_t id);

// Whether the packs in the buffer show a program stream of audio alone: a
// packet of an audio stream (MPEG audio ids or private stream 1), no video
// packet, and no system header that allows a video stream.
bool IsAudioOnlyProgram(const uint8_t *data, size_t size);

// The one walk of a pack's packets: from the first unit after its header
// (and system header), `visit(offset)` for each packet in order, until
// `visit` answers false, a unit that is not a packet, or a packet that runs
// past the buffer (it is visited; its header may lie inside). Answers where
// the walk stopped: the unit after the last packet stepped over, the packet
// `visit` stopped at, or the buffer's end.
template <typename Visit>
size_t WalkPackets(const uint8_t *data, size_t size, size_t pos, Visit &&visit);
template <typename Visit>
size_t WalkPackPackets(const uint8_t *data, size_t size, size_t pack, Visit &&visit) {
  return WalkPackets(data, size, FirstUnitOfPack(data, size, pack), visit);
}
// The same walk from the packet at `pos` (a pack's packets that go on from
// an earlier write).
template <typename Visit>
size_t WalkPackets(const uint8_t *data, size_t size, size_t pos, Visit &&visit) {
  while (IsStartCodeAt(data, size, pos) && data[pos + 3] >= kFirstPacketId) {
    if (!visit(pos)) return pos;
    const size_t length = UnitLength(data, size, pos);
    if (length == 0 || length > size - pos) return size;
    pos += length;
  }
  return pos;
}

// Packets with these ids carry time stamps; all others are stepped over.
inline bool IsTimeStampedId(uint8_t id) { return id == kPrivateStream1Id || (id >= 0xC0 && id <= 0xEF); }

// The time stamps of one packet: a PTS alone, a PTS and a DTS, or none (also
// for fields that run past the packet or the buffer). The values are the
// packet header's flag bits.
enum StampKind : uint32_t {
  kNoStamps = 0,
  kPtsAlone = 2,
  kPtsWithDts = 3,
};

struct PacketStamps {
  uint32_t kind = kNoStamps;
  size_t ptsAt = 0;  // offsets of the 5-byte fields in the buffer
  size_t dtsAt = 0;
  int64_t pts = 0;
  int64_t dts = 0;  // equals pts for kind 2
};

// Reads the MPEG-1 or MPEG-2 packet header of the packet at `at`, by the
// header's own form. Only time-stamped ids are looked into. An MPEG-2
// header's stamps must lie inside its declared header length: a packet
// whose flags announce more than that has none (and so passes unchanged).
PacketStamps ReadPacketStamps(const uint8_t *data, size_t size, size_t at);

// The navigation packets of a DVD pack: PCI (first private stream 2 packet
// whose byte 6 is 0) and DSI (byte 6 is 1), found walking the pack's packets
// up to `limit` bytes of the buffer. Offsets are of the packets' data (the
// packet's first byte + 7); kNoUnit when absent.
struct NavigationPackets {
  size_t pciData = kNoUnit;
  size_t dsiData = kNoUnit;
};

// A pack whose first packet after its header (and system header) is a
// private stream 2 packet.
bool IsNavigationPack(const uint8_t *data, size_t size, size_t at);
NavigationPackets FindNavigationPackets(const uint8_t *data, size_t limit, size_t at);

// Navigation fields, as offsets into the PCI and DSI data.
constexpr size_t kDsiScrOffset = 0;         // 32-bit clock reference
constexpr size_t kPciStartPtmOffset = 12;   // three 32-bit presentation times:
constexpr size_t kPciEndPtmOffset = 16;     //   start, end and sequence end
constexpr size_t kPciSequenceEndPtmOffset = 20;  //   of the video object unit
