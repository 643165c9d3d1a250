// The elements of an EBML stream (Matroska, WebM) as the splitter reads
// them: an id of 1 to 4 bytes with its length marker kept, a size of 1 to 8
// bytes with its marker taken off (all ones: unknown), then the body. The
// reader decides nothing about the stream; every function reads only inside
// the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The element ids the writer knows, with their length markers.
enum EbmlId : uint32_t {
  kEbmlHeaderId = 0x1A45DFA3,
  kEbmlDocTypeId = 0x4282,
  kEbmlVoidId = 0xEC,
  kEbmlCrc32Id = 0xBF,
  kMkvSegmentId = 0x18538067,
  kMkvSeekHeadId = 0x114D9B74,
  kMkvInfoId = 0x1549A966,
  kMkvTracksId = 0x1654AE6B,
  kMkvChaptersId = 0x1043A770,
  kMkvTagsId = 0x1254C367,
  kMkvAttachmentsId = 0x1941A469,
  kMkvCuesId = 0x1C53BB6B,
  kMkvClusterId = 0x1F43B675,
  // Children of Info.
  kMkvTimestampScaleId = 0x2AD7B1,
  kMkvDurationId = 0x4489,
  // Children of Tracks.
  kMkvTrackEntryId = 0xAE,
  kMkvTrackNumberId = 0xD7,
  kMkvTrackTypeId = 0x83,
  kMkvDefaultDurationId = 0x23E383,
  // Children of Tags.
  kMkvTagId = 0x7373,
  kMkvSimpleTagId = 0x67C8,
  kMkvTagNameId = 0x45A3,
  // Children of a Cluster.
  kMkvTimestampId = 0xE7,
  kMkvSimpleBlockId = 0xA3,
  kMkvBlockGroupId = 0xA0,
  kMkvBlockId = 0xA1,
  kMkvReferenceBlockId = 0xFB,
};

// The Segment's children (and a new EBML header): what ends a Cluster of
// unknown size.
bool IsMkvTopLevelId(uint32_t id);

// The value of an unknown size.
constexpr uint64_t kEbmlUnknownSize = UINT64_MAX;
// The longest element head: a 4-byte id and an 8-byte size.
constexpr size_t kEbmlHeadLimit = 12;

// The head of one element.
struct EbmlHead {
  uint32_t id = 0;
  uint64_t size = 0;        // kEbmlUnknownSize when the size field is all ones
  uint8_t idBytes = 0;
  uint8_t sizeBytes = 0;
  size_t HeadBytes() const { return static_cast<size_t>(idBytes) + sizeBytes; }
  bool UnknownSize() const { return size == kEbmlUnknownSize; }
};

enum class EbmlRead {
  kElement,   // the head was read
  kNeedMore,  // the buffer ends inside the head
  kInvalid,   // no element head can start here (a zero first byte, an id over 4 bytes)
};

// Reads the element head at `data`.
EbmlRead ReadEbmlHead(const uint8_t *data, size_t size, EbmlHead *head);

// A variable-length integer with its marker taken off (a block's track
// number); false when the buffer ends inside it or it is over 8 bytes.
bool ReadEbmlVint(const uint8_t *data, size_t size, uint64_t *value, size_t *bytes);

// The big-endian unsigned body of `size` bytes (at most 8).
uint64_t ReadEbmlUnsigned(const uint8_t *data, size_t size);

// Writes `value` as a size field of exactly `bytes` bytes (1 to 8); false
// when it does not fit (an all-ones field would mean unknown).
bool WriteEbmlSize(uint8_t *out, uint64_t value, size_t bytes);
// The size field that says "unknown", 8 bytes long.
void WriteEbmlUnknownSize(uint8_t *out);

// Appends an id, its length marker kept (1 to 4 bytes).
void AppendEbmlId(std::vector<uint8_t> &out, uint32_t id);

// Fills `total` bytes (at least 2) with one Void element.
void WriteEbmlVoid(uint8_t *out, size_t total);

// The CRC-32 an EBML CRC-32 element holds (IEEE, reflected), over `size`
// bytes, continuing from `crc` (0 to start).
uint32_t EbmlCrc32(const uint8_t *data, size_t size, uint32_t crc = 0);

// The DocType of an EBML header element that starts at `data` ("" when the
// bytes are no EBML header or hold none).
std::string EbmlDocTypeOf(const uint8_t *data, size_t size);
