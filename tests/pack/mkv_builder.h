// Small Matroska streams for the splitter's tests: elements built from
// their id and body, Clusters of SimpleBlocks and BlockGroups.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/testing/byte_join.h"

#include "media/ebml_element.h"

using MkvBytes = std::vector<uint8_t>;

constexpr uint64_t kTestVideoTrack = 1;
constexpr uint64_t kTestAudioTrack = 2;

inline void AppendTestId(MkvBytes &out, uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
  }
}

// An element with an 8-byte size field (as ffmpeg writes Clusters) or the
// shortest one.
inline MkvBytes Element(uint32_t id, const MkvBytes &body, bool wideSize = false) {
  MkvBytes out;
  AppendTestId(out, id);
  size_t bytes = 1;
  while (!wideSize && (uint64_t{1} << (7 * bytes)) - 1 <= body.size()) ++bytes;
  if (wideSize) bytes = 8;
  out.resize(out.size() + bytes);
  WriteEbmlSize(out.data() + out.size() - bytes, body.size(), bytes);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline MkvBytes UnknownSizeHead(uint32_t id) {
  MkvBytes out;
  AppendTestId(out, id);
  out.resize(out.size() + 8);
  WriteEbmlUnknownSize(out.data() + out.size() - 8);
  return out;
}


// An unsigned integer of 2 bytes, or 4 when it needs them.
inline MkvBytes Uint(uint32_t id, uint64_t value) {
  if (value > 0xFFFF) {
    return Element(id, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
  }
  return Element(id, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

inline MkvBytes TestEbmlHeader(const char *docType = "matroska") {
  MkvBytes type(docType, docType + std::char_traits<char>::length(docType));
  return Element(kEbmlHeaderId, Join({Uint(0x4286, 1), Element(kEbmlDocTypeId, type)}));
}

inline MkvBytes TrackEntry(uint64_t number, uint64_t type) {
  return Element(kMkvTrackEntryId, Join({Uint(kMkvTrackNumberId, number), Uint(kMkvTrackTypeId, type)}));
}

inline MkvBytes TestTracks(bool video = true) {
  if (!video) return Element(kMkvTracksId, TrackEntry(kTestAudioTrack, 2));
  return Element(kMkvTracksId, Join({TrackEntry(kTestVideoTrack, 1), TrackEntry(kTestAudioTrack, 2)}));
}

inline MkvBytes TestInfo() { return Element(kMkvInfoId, Uint(kMkvTimestampScaleId, 1000000)); }

// A SimpleBlock of `payload` bytes (filled with `fill`).
inline MkvBytes SimpleBlock(uint64_t track, int16_t timestamp, bool key, size_t payload, uint8_t fill = 0x55) {
  MkvBytes body = {static_cast<uint8_t>(0x80 | track), static_cast<uint8_t>(timestamp >> 8),
                   static_cast<uint8_t>(timestamp), static_cast<uint8_t>(key ? 0x80 : 0x00)};
  body.resize(body.size() + payload, fill);
  return Element(kMkvSimpleBlockId, body);
}

// A BlockGroup whose Block is followed by a ReferenceBlock when `referenced`.
inline MkvBytes BlockGroup(uint64_t track, int16_t timestamp, bool referenced, size_t payload) {
  MkvBytes block = {static_cast<uint8_t>(0x80 | track), static_cast<uint8_t>(timestamp >> 8),
                    static_cast<uint8_t>(timestamp), 0x00};
  block.resize(block.size() + payload, 0x66);
  MkvBytes body = Element(kMkvBlockId, block);
  if (referenced) body = Join({body, Element(kMkvReferenceBlockId, {0xD8})});
  return Element(kMkvBlockGroupId, body);
}

// A Cluster with an 8-byte size and a CRC-32 first when `crc`.
inline MkvBytes Cluster(uint64_t timestamp, const MkvBytes &blocks, bool crc = false) {
  MkvBytes body = Uint(kMkvTimestampId, timestamp);
  body.insert(body.end(), blocks.begin(), blocks.end());
  if (crc) body = Join({Element(kEbmlCrc32Id, {0, 0, 0, 0}), body});
  return Element(kMkvClusterId, body, true);
}

// The stream's opening: EBML header, a Segment of unknown size (or of
// `segmentSize`), a SeekHead, Info, Tracks and Tags.
inline MkvBytes TestOpening(bool video = true, uint64_t segmentSize = 0) {
  MkvBytes segment = segmentSize != 0 ? MkvBytes{0x18, 0x53, 0x80, 0x67, 0, 0, 0, 0, 0, 0, 0, 0}
                                      : UnknownSizeHead(kMkvSegmentId);
  if (segmentSize != 0) WriteEbmlSize(segment.data() + 4, segmentSize, 8);
  return Join({TestEbmlHeader(), segment, Element(kMkvSeekHeadId, MkvBytes(20, 0x11)), TestInfo(), TestTracks(video),
               Element(kMkvTagsId, MkvBytes(10, 0x22))});
}
