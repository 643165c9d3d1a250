/*
 * Walks RIFF chunks by their size fields, in two ways. The header search and the unit length
 * compare raw ids, so they also pass over chunks whose ids are not in the chunk-id table. The
 * other walks share StepAviChunk, with `at` as their only state, and end at the first unrecognised
 * id.
 */
#include "riff/avi_layout.h"

#include <cstring>

#include "util/byte_codec.h"
#include "riff/chunk_id.h"

AviHeaderSearch FindAviHeaderArea(const uint8_t *data, size_t size, size_t &headerSize) {
  if (size < 12) return AviHeaderSearch::kNeedMore;
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "AVI ", 4) != 0) {
    return AviHeaderSearch::kInvalid;
  }
  uint64_t at = 12;
  for (;;) {
    if (at + 12 > size) return AviHeaderSearch::kNeedMore;
    const uint8_t *chunk = data + at;
    if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "movi", 4) == 0) {
      headerSize = static_cast<size_t>(at) + 12;
      return AviHeaderSearch::kFound;
    }
    uint64_t chunkSize = GetLE32(chunk + 4);
    at += 8 + chunkSize + (chunkSize & 1);
    // A size field of 0xFFFFFFFF takes `at` past 32 bits; without this test the next round would
    // ask for more bytes instead of refusing the input.
    if (at > 0xFFFFFFFFull) return AviHeaderSearch::kInvalid;
  }
}

uint64_t AviUnitLength(const uint8_t *data, size_t available) {
  // Bytes too few for a chunk header: the input's last bytes, as they are.
  if (available < 8) return available;
  if (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "LIST", 4) == 0) return 12;
  const uint64_t size = GetLE32(data + 4);
  return 8 + size + (size & 1);
}

bool StepAviChunk(const uint8_t *data, uint64_t size, uint64_t &at) {
  if (at + 8 > size) return false;
  uint32_t code = LookupChunkCode(data + at);
  if (code == kCodeNone) return false;
  uint32_t chunkSize = GetLE32(data + at + 4);
  if (IsListCode(code) && at + 12 <= size && LookupChunkCode(data + at + 8) != kCodeNone) {
    at += 12;
  } else {
    // The sum is 64-bit so that a huge size cannot wrap and send the walk backwards. Size 5 moves
    // `at` by 8 + 5 + 1 = 14.
    at += 8 + uint64_t{chunkSize} + (chunkSize & 1u);
  }
  return at < size;
}

uint64_t FindFirstMovieChunk(const uint8_t *data, uint64_t size) {
  uint64_t at = 0;
  do {
    if (at + 12 <= size && LookupChunkCode(data + at) == kCodeList &&
        LookupChunkCode(data + at + 8) == kCodeMovi) {
      return at + 12;
    }
  } while (StepAviChunk(data, size, at));
  // 0 cannot be mistaken for a hit, since a hit is at least 12.
  return 0;
}

std::vector<uint64_t> FindChunks(const uint8_t *data, uint64_t size, uint32_t code) {
  std::vector<uint64_t> found;
  uint64_t at = 0;
  do {
    if (at + 8 <= size && LookupChunkCode(data + at) == code) found.push_back(at);
  } while (StepAviChunk(data, size, at));
  return found;
}
