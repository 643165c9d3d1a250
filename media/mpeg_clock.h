// Clock references and time stamps of MPEG program streams, read from and
// written to their bit layouts in place. All values count the 90 kHz clock
// (33 bits); the MPEG-2 clock reference adds a 27 MHz extension (0..299).
//
// Callers guarantee the bytes: 5 for a time stamp or an MPEG-1 clock
// reference, 6 for an MPEG-2 clock reference.
#pragma once

#include <cstdint>

// Prefix nibbles of the time stamp fields of a packet header.
constexpr uint8_t kPtsOnlyPrefix = 0x20;    // PTS of a packet with a PTS alone
constexpr uint8_t kPtsWithDtsPrefix = 0x30; // PTS followed by a DTS
constexpr uint8_t kDtsPrefix = 0x10;        // the DTS after it

// A 5-byte PTS/DTS field (also the MPEG-1 pack's clock reference).
int64_t ReadTimeStamp(const uint8_t *field);
// Writes the low 33 bits of `value` with the prefix nibble and marker bits.
void WriteTimeStamp(uint8_t *field, uint8_t prefix, int64_t value);

// The MPEG-1 pack's clock reference at pack byte 4.
inline int64_t ReadMpeg1Scr(const uint8_t *field) { return ReadTimeStamp(field); }
inline void WriteMpeg1Scr(uint8_t *field, int64_t value) {
  WriteTimeStamp(field, kPtsOnlyPrefix, value);
}

struct Mpeg2Scr {
  int64_t base;        // 33 bits, 90 kHz
  uint32_t extension;  // 9 bits, 27 MHz remainder
};

// The MPEG-2 pack's clock reference at pack byte 4 (6 bytes).
Mpeg2Scr ReadMpeg2Scr(const uint8_t *field);
// Writes base and extension with the marker bits; `clearBit32` forces bit
// 32 of the base to 0, as DVD recording keeps clocks within 32 bits.
void WriteMpeg2Scr(uint8_t *field, int64_t base, uint32_t extension, bool clearBit32);

// value + delta, or 0 when the sum is below 1: shifted clocks never go
// negative.
inline int64_t ShiftClock(int64_t value, int64_t delta) {
  int64_t sum = value + delta;
  return sum < 1 ? 0 : sum;
}
