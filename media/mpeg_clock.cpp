/*
 * Packs and unpacks 33-bit clock values whose bits are split into groups of 3, 15 and 15 by marker
 * bits. Readers mask the markers out without checking them, and writers overwrite the whole field,
 * so a value written and read back keeps its low 33 bits unless bit 32 is cleared on request.
 */
#include "media/mpeg_clock.h"

int64_t ReadTimeStamp(const uint8_t *f) {
  return (static_cast<int64_t>(f[0] & 0x0E) << 29) | (static_cast<int64_t>(f[1]) << 22) |
         (static_cast<int64_t>(f[2] & 0xFE) << 14) | (static_cast<int64_t>(f[3]) << 7) |
         (static_cast<int64_t>(f[4]) >> 1);
}

void WriteTimeStamp(uint8_t *f, uint8_t prefix, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  // The value 90000 with prefix 0x20 becomes 21 00 05 BF 21.
  f[0] = static_cast<uint8_t>(prefix | ((v >> 29) & 0x0E) | 1);
  f[1] = static_cast<uint8_t>((v >> 22) & 0xFF);
  f[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
  f[3] = static_cast<uint8_t>((v >> 7) & 0xFF);
  f[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

Mpeg2Scr ReadMpeg2Scr(const uint8_t *f) {
  Mpeg2Scr scr;
  scr.base = (static_cast<int64_t>(f[0] & 0x38) << 27) | (static_cast<int64_t>(f[0] & 0x03) << 28) |
             (static_cast<int64_t>(f[1]) << 20) | (static_cast<int64_t>(f[2] & 0xF8) << 12) |
             (static_cast<int64_t>(f[2] & 0x03) << 13) | (static_cast<int64_t>(f[3]) << 5) |
             (static_cast<int64_t>(f[4]) >> 3);
  // The nine bits straddle two bytes: two above the marker of the fifth, seven in the sixth.
  scr.extension = (static_cast<uint32_t>(f[4] & 0x03) << 7) | (static_cast<uint32_t>(f[5]) >> 1);
  return scr;
}

void WriteMpeg2Scr(uint8_t *f, int64_t base, uint32_t extension, bool clearBit32) {
  uint64_t b = static_cast<uint64_t>(base);
  uint8_t first = static_cast<uint8_t>(0x44 | ((b >> 27) & 0x38) | ((b >> 28) & 0x03));
  // Bit 32 of the base sits at 0x20 of this byte, so 2^32 + 5 is written as 5.
  if (clearBit32) first = static_cast<uint8_t>(first & ~0x20);
  f[0] = first;
  f[1] = static_cast<uint8_t>((b >> 20) & 0xFF);
  f[2] = static_cast<uint8_t>(((b >> 12) & 0xF8) | 0x04 | ((b >> 13) & 0x03));
  f[3] = static_cast<uint8_t>((b >> 5) & 0xFF);
  f[4] = static_cast<uint8_t>(((b << 3) & 0xF8) | 0x04 | ((extension >> 7) & 0x03));
  f[5] = static_cast<uint8_t>(((extension << 1) & 0xFE) | 1);
}
