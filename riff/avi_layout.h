// Where things lie in an AVI file held in memory: the header area, the
// first chunk of the movie data, the chunks of one id, and the length of
// the unit a multiplexer writes at a given place.
//
// The delivery of an AVI to the writer, the replay tests, the volume
// listing and the fuzz target share these walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class AviHeaderSearch {
  kFound,     // `headerSize` is the offset of the first chunk in LIST movi
  kNeedMore,  // the bytes end before it
  kInvalid,   // not RIFF AVI, or a chunk that runs past the RIFF's 32-bit range
};

// The longest header area looked for before the movie data: 16 MiB.
constexpr size_t kMaxAviHeaderArea = 16u << 20;

// Walks the top-level chunks of the RIFF AVI at the start of `data`.
AviHeaderSearch FindAviHeaderArea(const uint8_t *data, size_t size, size_t &headerSize);

// The length of the unit at `data` as a multiplexer writes it: a RIFF form or
// list by its 12-byte header, any other chunk whole with its pad byte; fewer
// than 8 bytes (`available`) are a unit of their own.
uint64_t AviUnitLength(const uint8_t *data, size_t available);

// Steps from the chunk at `at` to the next one in document order, into
// lists of a known type; false at the end or on bytes that are no chunk.
bool StepAviChunk(const uint8_t *data, uint64_t size, uint64_t &at);

// The offset of the first chunk inside the first "movi" list, 0 when the
// bytes hold none.
uint64_t FindFirstMovieChunk(const uint8_t *data, uint64_t size);

// Positions of the chunks with chunk code `code`, stepping through the
// whole file.
std::vector<uint64_t> FindChunks(const uint8_t *data, uint64_t size, uint32_t code);
