/*
 * Finds packs, packets and their header fields in a buffer of program stream bytes. Searches look
 * for the 00 00 01 prefix and check what follows it, while walks go from unit to unit by the
 * declared lengths. Those lengths come from the stream, so they are held against the buffer's end
 * before the walk goes on. Nothing is kept between calls.
 */
#include "media/mpeg_units.h"

#include <algorithm>
#include <cstring>

#include "util/byte_codec.h"
#include "media/mpeg_clock.h"

size_t FindStartCodePrefix(const uint8_t *data, size_t size, size_t from) {
  while (from < size && size - from >= 3) {
    // The last two bytes are left out of the search so that the two bytes after a zero can be
    // read.
    const void *zero = std::memchr(data + from, 0, size - from - 2);
    if (zero == nullptr) return kNoUnit;
    size_t at = static_cast<size_t>(static_cast<const uint8_t *>(zero) - data);
    if (data[at + 1] == 0 && data[at + 2] == 1) return at;
    // Moving on by one byte finds a prefix behind extra zeros: in 00 00 00 01 the match is at the
    // second byte.
    from = at + 1;
  }
  return kNoUnit;
}

size_t FindPackStart(const uint8_t *data, size_t size, size_t from) {
  while (from < size && size - from >= kPackStartBytes) {
    size_t at = FindStartCodePrefix(data, size, from);
    // A prefix this close to the end rules out a pack, and so does any later one.
    if (at == kNoUnit || size - at < kPackStartBytes) return kNoUnit;
    if (IsPackStartAt(data, size, at)) return at;
    from = at + 1;
  }
  return kNoUnit;
}

PacketStamps ReadPacketStamps(const uint8_t *data, size_t size, size_t at) {
  PacketStamps stamps;
  size_t length = UnitLength(data, size, at);
  if (length == 0 || !IsTimeStampedId(data[at + 3])) return stamps;
  size_t limit = length > size - at ? size : at + length;
  size_t fields = 0;
  uint32_t kind = 0;
  // The top bits 10 in byte 6 mark an MPEG-2 header; otherwise the bytes are read as MPEG-1.
  if (at + 7 < limit && (data[at + 6] & 0xC0) == 0x80) {
    // The stamps lie inside the header length the packet declares; fields
    // the flags announce past it are absent.
    if (at + 8 >= limit) return stamps;
    kind = data[at + 7] >> 6;
    fields = at + 9;
    limit = std::min(limit, fields + data[at + 8]);
  } else {
    size_t pos = at + 6;
    while (pos < limit && data[pos] == 0xFF) ++pos;
    // A two-byte buffer size field may stand between the stuffing and the stamps of an MPEG-1
    // header.
    if (pos < limit && (data[pos] & 0x40) != 0) pos += 2;
    if (pos >= limit) return stamps;
    // The MPEG-1 prefix nibbles 2 and 3 equal the MPEG-2 flag values, so both forms share
    // StampKind.
    kind = data[pos] >> 4;
    fields = pos;
  }
  size_t needed = kind == kPtsAlone ? 5 : kind == kPtsWithDts ? 10 : 0;
  // Flags that announce PTS and DTS with a header length of 5 leave 5 bytes where 10 are needed,
  // so the packet counts as having none.
  if (needed == 0 || fields >= limit || limit - fields < needed) return stamps;
  stamps.kind = kind;
  stamps.ptsAt = fields;
  stamps.pts = ReadTimeStamp(data + fields);
  stamps.dts = stamps.pts;
  if (kind == kPtsWithDts) {
    stamps.dtsAt = fields + 5;
    stamps.dts = ReadTimeStamp(data + stamps.dtsAt);
  }
  return stamps;
}

bool IsNavigationPack(const uint8_t *data, size_t size, size_t at) {
  size_t first = FirstUnitOfPack(data, size, at);
  return IsStartCodeAt(data, size, first) && data[first + 3] == kPrivateStream2Id;
}

NavigationPackets FindNavigationPackets(const uint8_t *data, size_t limit, size_t at) {
  NavigationPackets found;
  size_t pos = FirstUnitOfPack(data, limit, at);
  while (IsStartCodeAt(data, limit, pos) && data[pos + 3] >= kFirstPacketId) {
    size_t length = UnitLength(data, limit, pos);
    if (length == 0) break;
    // Byte 6 is known to lie before limit, but the data after it is not: with 7 bytes left the
    // offset found equals limit. Callers must check the room for the fields they read.
    if (data[pos + 3] == kPrivateStream2Id && limit - pos > 6) {
      if (data[pos + 6] == 0x00 && found.pciData == kNoUnit) found.pciData = pos + 7;
      if (data[pos + 6] == 0x01 && found.dsiData == kNoUnit) found.dsiData = pos + 7;
    }
    if (found.pciData != kNoUnit && found.dsiData != kNoUnit) break;
    // A packet cut off by limit is looked into first, and then the walk ends.
    if (length > limit - pos) break;
    pos += length;
  }
  return found;
}

bool IsAudioOnlyProgram(const uint8_t *data, size_t size) {
  bool audio = false;
  for (size_t pack = FindPackStart(data, size, 0); pack != kNoUnit;
       pack = FindPackStart(data, size, pack + PackHeaderLength(data, size, pack))) {
    size_t pos = pack + PackHeaderLength(data, size, pack);
    // A system header that allows video settles the answer even if no video packet is in the
    // buffer.
    if (IsStartCodeAt(data, size, pos) && data[pos + 3] == kSystemHeaderId) {
      // The video bound: the low five bits of the header's fifth byte.
      if (size - pos > 10 && (data[pos + 10] & 0x1F) != 0) return false;
    }
    bool video = false;
    WalkPackPackets(data, size, pack, [&](size_t at) {
      const uint8_t id = data[at + 3];
      video = IsVideoStreamId(id);
      if (id == kPrivateStream1Id || (id >= 0xC0 && id <= 0xDF)) audio = true;
      return !video;
    });
    if (video) return false;
  }
  // Having no video is not enough: a buffer without packs, or with neither kind of packet, answers
  // false.
  return audio;
}

size_t PacketPayloadStart(const uint8_t *data, size_t size, size_t at) {
  size_t length = UnitLength(data, size, at);
  if (length == 0) return kNoUnit;
  const uint8_t id = data[at + 3];
  size_t limit = length > size - at ? size : at + length;
  if (id == kPaddingId || id == kPrivateStream2Id || id == kProgramStreamMapId) {
    return at + 6 <= limit ? at + 6 : kNoUnit;
  }
  if (at + 8 < limit && (data[at + 6] & 0xC0) == 0x80) {
    // The header length counts from byte 9, so a length of 5 puts the payload at at + 14. A start
    // equal to limit is accepted and means an empty payload.
    size_t start = at + 9 + data[at + 8];
    return start <= limit ? start : kNoUnit;
  }
  size_t pos = at + 6;
  while (pos < limit && data[pos] == 0xFF) ++pos;
  if (pos < limit && (data[pos] & 0xC0) == 0x40) pos += 2;
  if (pos >= limit) return kNoUnit;
  switch (data[pos] >> 4) {
    case 2: pos += 5; break;
    case 3: pos += 10; break;
    // Without stamps an MPEG-1 header still ends in one byte of its own.
    default: pos += 1; break;
  }
  return pos <= limit ? pos : kNoUnit;
}

uint8_t StreamTypeInMap(const uint8_t *data, size_t size, size_t at, uint8_t id) {
  size_t length = UnitLength(data, size, at);
  // Sixteen bytes hold the fixed fields and the CRC, so the length fields read below lie inside
  // the map.
  if (length == 0 || length > size - at || length < 16) return 0;
  const size_t end = at + length - 4;  // the map ends with a CRC
  size_t pos = at + 8;
  pos += 2 + GetBE16(data + pos);  // program stream info
  if (pos + 2 > end) return 0;
  pos += 2;  // the elementary stream map's length
  while (pos + 4 <= end) {
    const uint8_t type = data[pos];
    const uint8_t stream = data[pos + 1];
    if (stream == id) return type;
    // An entry is four bytes plus its descriptors. With no program stream info the first entry is
    // at at + 12.
    pos += 4 + GetBE16(data + pos + 2);
  }
  return 0;
}

size_t PackWalkEnd(const uint8_t *data, size_t size, size_t pack) {
  return PacketRunEnd(data, size, FirstUnitOfPack(data, size, pack));
}

size_t PacketRunEnd(const uint8_t *data, size_t size, size_t pos) {
  while (pos < size && size - pos > 12) {
    if (IsStartCodeAt(data, size, pos)) {
      // A pack header, system header or end code closes the run, and its own offset is the answer.
      if (data[pos + 3] < kFirstPacketId) break;
      pos = StepOverUnit(data, size, pos);
      continue;
    }
    size_t next = FindStartCodePrefix(data, size, pos + 1);
    // A pack start needs 12 bytes, so a prefix with fewer behind it is given up. One with exactly
    // 12 ends the loop and is returned, where FindPackStart can still take it.
    if (next == kNoUnit || size - next < 12) return size;
    pos = next;
  }
  return pos;
}
