// Byte codecs for fields in outside bytes: little-endian for RIFF, big-endian
// for the MPEG systems layer. They move bytes whatever the host's byte order
// and alignment; callers check bounds.
#pragma once

#include <cstdint>

// Bytes 34 12 give 0x1234.
inline uint16_t GetLE16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift, because a promoted int would run into its sign bit when
// the top byte is 0x80 or more.
inline uint32_t GetLE32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The high half is widened first, since shifting a 32-bit value by 32 is undefined.
inline uint64_t GetLE64(const unsigned char *p) {
  return static_cast<uint64_t>(GetLE32(p)) | (static_cast<uint64_t>(GetLE32(p + 4)) << 32);
}

// The casts keep the low eight bits, so no masks are needed.
inline void PutLE16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutLE32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The low half goes first, matching GetLE64.
inline void PutLE64(unsigned char *p, uint64_t v) {
  PutLE32(p, static_cast<uint32_t>(v));
  PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Bytes 12 34 give 0x1234.
inline uint16_t GetBE16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline void PutBE16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// The last byte is not shifted, so it needs no cast.
inline uint32_t GetBE32(const unsigned char *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Stores 0x01020304 as 01 02 03 04, which GetBE32 reads back.
inline void PutBE32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
