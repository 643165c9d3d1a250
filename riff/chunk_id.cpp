/*
 * Translates between four-character ids, their chunk codes and the stream numbers inside them, all
 * from two constant tables. Lookups by bytes or by value try the patterns first and then the exact
 * ids; the way back takes the first table text with the code. Apart from the rotating text slots
 * nothing here changes at run time.
 */
#include "riff/chunk_id.h"

#include <atomic>
#include <cstring>

#include "util/byte_codec.h"

namespace {

struct ChunkIdEntry {
  uint32_t code;
  char text[5];
};

const ChunkIdEntry kPatterns[] = {
    {kCodeIx, "ix##"},   {kCodeCompressedVideo, "##dc"},   {kCodeAudio, "##wb"},
    {kCodeUncompressedVideo, "##db"}, {kCodeStreamData, "##__"},
};

// Order matters where a code occurs twice: "AVI " stands before "AVIX", so FindText answers "AVI "
// for code 3. The blank entry gives code 0 a text, which lets a header be written with a blank id.
const ChunkIdEntry kPlain[] = {
    {kCodeRiff, "RIFF"}, {kCodeList, "LIST"}, {kCodeAvi, "AVI "},  {kCodeHdrl, "hdrl"},
    {kCodeAvih, "avih"}, {kCodeStrl, "strl"}, {kCodeStrh, "strh"}, {kCodeStrf, "strf"},
    {kCodeIndx, "indx"}, {kCodeJunk, "JUNK"}, {kCodeOdml, "odml"}, {kCodeDmlh, "dmlh"},
    {kCodeMovi, "movi"}, {kCodeIdx1, "idx1"}, {kCodeStrn, "strn"}, {kCodeVprp, "vprp"},
    {kCodeNone, "    "}, {kCodeAvi, "AVIX"},
};

bool MatchesPattern(const unsigned char *id, const char *pattern) {
  for (int i = 0; i < 4; ++i) {
    if (pattern[i] == '#') {
      if (id[i] < '0' || id[i] > '9') return false;
    } else if (id[i] != static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

const char *FindText(uint32_t code) {
  for (const ChunkIdEntry &entry : kPatterns) {
    if (entry.code == code) return entry.text;
  }
  for (const ChunkIdEntry &entry : kPlain) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

char fourccSlots[4][5];
std::atomic<unsigned> nextSlot{0};

}  // namespace

uint32_t LookupChunkCode(const void *id) {
  if (id == nullptr) return kCodeNone;
  const auto *bytes = static_cast<const unsigned char *>(id);
  for (const ChunkIdEntry &entry : kPatterns) {
    if (MatchesPattern(bytes, entry.text)) return entry.code;
  }
  uint32_t value = GetLE32(bytes);
  for (const ChunkIdEntry &entry : kPlain) {
    if (GetLE32(reinterpret_cast<const unsigned char *>(entry.text)) == value) return entry.code;
  }
  return kCodeNone;
}

uint32_t LookupFourccCode(uint32_t fourcc) {
  unsigned char bytes[4];
  PutLE32(bytes, fourcc);
  return LookupChunkCode(bytes);
}

const char *GetChunkFourcc(uint32_t code) {
  const char *text = FindText(code);
  if (text == nullptr) return nullptr;
  // The atomic counter hands concurrent callers different turns. Its wrap at 2^32 does not disturb
  // the rotation, because 2^32 is a multiple of 4.
  char *slot = fourccSlots[nextSlot.fetch_add(1, std::memory_order_relaxed) % 4];
  memcpy(slot, text, 4);
  slot[4] = '\0';
  return slot;
}

bool ParseStreamNumber(uint32_t fourcc, uint16_t &number) {
  number = 0xFFFF;
  const char *pattern = FindText(LookupFourccCode(fourcc));
  // An unrecognised id does not stop here: code 0 has the blank text, which holds no '#', so it
  // fails at the digit count below.
  if (pattern == nullptr) return false;
  unsigned char bytes[4];
  PutLE32(bytes, fourcc);
  uint16_t value = 0;
  int digits = 0;
  for (int i = 0; i < 4 && digits < 2; ++i) {
    if (pattern[i] != '#') continue;
    // The pattern match has already proved these bytes to be digits. For "ix12" the value goes 1,
    // then 1 * 10 + 2 = 12.
    value = static_cast<uint16_t>(value * 10 + (bytes[i] - '0'));
    ++digits;
  }
  if (digits == 0) return false;
  number = value;
  return true;
}
