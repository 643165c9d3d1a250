// Builds RIFF bytes for tests: chunk headers, lists and index chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/byte_codec.h"

// Appends little-endian fields to one byte vector and returns itself, so chained calls read in the
// order of the bytes. Sizes are written as given, so a test can declare more or less data than
// follows. No pad byte is added after odd data; the caller appends it. Pointers from Begin and End
// hold only until the next append, which may reallocate the vector.
class RiffBuilder {
 public:
  RiffBuilder &Id(const char *fourcc) {
    // Copies four bytes unconditionally, so the id needs at least four characters.
    bytes.insert(bytes.end(), fourcc, fourcc + 4);
    return *this;
  }
  RiffBuilder &U16(uint16_t v) {
    unsigned char b[2];
    PutLE16(b, v);
    bytes.insert(bytes.end(), b, b + 2);
    return *this;
  }
  RiffBuilder &U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  RiffBuilder &U32(uint32_t v) {
    unsigned char b[4];
    PutLE32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  RiffBuilder &U64(uint64_t v) {
    unsigned char b[8];
    PutLE64(b, v);
    bytes.insert(bytes.end(), b, b + 8);
    return *this;
  }
  RiffBuilder &Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  // A chunk header with an explicit size.
  RiffBuilder &Chunk(const char *fourcc, uint32_t size) { return Id(fourcc).U32(size); }
  // A whole chunk with `n` data bytes of value `fill`.
  RiffBuilder &Plain(const char *fourcc, uint32_t n, unsigned char fill = 0xAB) {
    Chunk(fourcc, n);
    bytes.insert(bytes.end(), n, fill);
    return *this;
  }
  // An OpenDML index header.
  RiffBuilder &IndexHeader(int16_t longs, uint8_t subType, uint8_t type, uint32_t inUse, const char *chunkId,
                           uint64_t baseOffset) {
    // Adds 24 bytes: 2 + 1 + 1 + 4 + 4 + 8 + 4.
    return U16(static_cast<uint16_t>(longs)).U8(subType).U8(type).U32(inUse).Id(chunkId).U64(baseOffset).U32(0);
  }
  size_t Size() const { return bytes.size(); }
  unsigned char *Begin() { return bytes.data(); }
  unsigned char *End() { return bytes.data() + bytes.size(); }

  std::vector<unsigned char> bytes;
};

inline uint32_t FourccOf(const char *text) { return GetLE32(reinterpret_cast<const unsigned char *>(text)); }
