// What the AVI rebuild's steps share: the header chunks it loads once and
// carries from volume to volume, one volume as it sees it, and the units a
// stream's header counts in.
#pragma once

#include <cstdint>

#include "pack/avi_chunk_ledger.h"
#include "riff/avi_header_base.h"
#include "riff/riff_index_base.h"
#include "util/byte_codec.h"

constexpr uint32_t kMaxStreams = 8;
// No chunk the rebuild patches comes near this; a size field claiming more
// is not loaded.
constexpr uint32_t kLoadLimit = 64u << 20;

inline uint32_t RecordWord(CAviHeaderBase &header, uint32_t offset) {
  uint32_t kind = 0;
  unsigned char *record = nullptr;
  if (!header.GetRecordPointer(kind, record) || record == nullptr) return 0;
  return GetLE32(record + offset);
}

// A stream's length in its own units for `count` chunks of `bytes` bytes:
// one unit per chunk, or bytes over dwSampleSize. Whole numbers, so that no
// rounding of seconds loses a frame.
inline uint64_t StreamUnits(CAviHeaderBase &header, uint64_t count, uint64_t bytes) {
  uint32_t sampleSize = RecordWord(header, 52);
  return sampleSize == 0 ? count : bytes / sampleSize;
}

inline uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value & 0xFFFFFFFFu); }

// What the rebuild loads once and carries from volume to volume: the header
// chunks, each stream's start in seconds and its super index.
struct AviRebuildHeaders {
  CAviHeaderBase mainHeader{0};
  CAviHeaderBase extendedHeader{0};
  bool hasExtended = false;
  uint32_t streams = 0;
  CAviHeaderBase streamHeaders[kMaxStreams] = {CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0), CAviHeaderBase(0),
                                               CAviHeaderBase(0), CAviHeaderBase(0)};
  double startSeconds[kMaxStreams] = {};
  // The stream whose chunks the main and extended headers count: the
  // first video stream, -1 for all streams.
  int32_t totalsStream = -1;
  CRiffIndexBase superIndexes[kMaxStreams] = {CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0), CRiffIndexBase(0),
                                              CRiffIndexBase(0), CRiffIndexBase(0)};
  int64_t superPositions[kMaxStreams] = {};
  bool hasSuper[kMaxStreams] = {};
  // No super index: an AVI 1.0 stream, whose volumes get an "idx1".
  bool oldIndex = false;
  // The current volume's entries of the collected standard indexes.
  CRiffIndexBase volumeIndex{12};
};

// One volume as the rebuild sees it: logical extent, the header-area gap at
// the head of its file, and its chunks and bytes per stream.
struct AviRebuildVolume {
  int32_t index = 0;
  int64_t start = 0;
  int64_t end = 0;
  int64_t gap = 0;
  int64_t physicalEnd = 0;
  uint64_t counts[kLedgerStreams] = {};
  uint64_t bytes[kLedgerStreams] = {};
  int64_t LogicalOf(int64_t physical) const { return physical + start - gap; }
  // Where the indexes appended behind the data begin: a data end at an odd
  // offset (a chunk cut at an odd length) is followed by a pad byte, as
  // every RIFF chunk begins at an even offset.
  int64_t IndexStart() const { return physicalEnd + (physicalEnd & 1); }
};
