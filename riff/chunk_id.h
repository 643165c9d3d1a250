// The chunk-id table: every four-character id the system knows has a small
// number, its chunk code; code 0 means the id is not recognised.
//
// Patterned ids are searched first, in this order: "ix##" 17, "##dc" 18,
// "##wb" 19, "##db" 20, "##__" 21 ('#' matches '0'..'9', every other byte
// only itself). Plain ids follow, by exact value: "RIFF" 1, "LIST" 2,
// "AVI " 3, "hdrl" 4, "avih" 5, "strl" 6, "strh" 7, "strf" 8, "indx" 10,
// "JUNK" 11, "odml" 12, "dmlh" 13, "movi" 14, "idx1" 15, "strn" 9,
// "vprp" 16, "    " 0, "AVIX" 3.
#pragma once

#include <cstdint>

// A four-character id as the 32-bit value of its bytes in file order.
constexpr uint32_t MakeFourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

enum ChunkCode : uint32_t {
  kCodeNone = 0,
  kCodeRiff = 1,
  kCodeList = 2,
  kCodeAvi = 3,  // "AVI " and "AVIX"
  kCodeHdrl = 4,
  kCodeAvih = 5,
  kCodeStrl = 6,
  kCodeStrh = 7,
  kCodeStrf = 8,
  kCodeStrn = 9,
  kCodeIndx = 10,
  kCodeJunk = 11,
  kCodeOdml = 12,
  kCodeDmlh = 13,
  kCodeMovi = 14,
  kCodeIdx1 = 15,
  kCodeVprp = 16,
  kCodeIx = 17,
  kCodeCompressedVideo = 18,
  kCodeAudio = 19,
  kCodeUncompressedVideo = 20,
  kCodeStreamData = 21,
};

// The code of the four bytes at `id`; 0 for no match or a null pointer.
uint32_t LookupChunkCode(const void *id);
// The same for an id held as its 32-bit value.
uint32_t LookupFourccCode(uint32_t fourcc);

// The text of a code: four characters and a zero, the first table entry with
// that code ("AVI " for 3, "ix##" for 17, blanks for 0); null for an unknown
// code. The text lives in one of four static slots used in turn, so it stays
// valid until four further calls anywhere in the process.
const char *GetChunkFourcc(uint32_t code);

// The decimal number at the '#' positions of the id's pattern (01wb is 1,
// ix12 is 12). Sets `number` to 0xFFFF first; false when the id has no '#'.
bool ParseStreamNumber(uint32_t fourcc, uint16_t &number);

// Groups of codes.
inline bool IsListCode(uint32_t code) { return code == kCodeRiff || code == kCodeList; }
inline bool IsHeaderCode(uint32_t code) {
  return code == kCodeAvih || code == kCodeStrh || code == kCodeDmlh || code == kCodeVprp;
}
inline bool IsIndexCode(uint32_t code) {
  return code == kCodeIndx || code == kCodeIdx1 || code == kCodeIx;
}
inline bool IsStreamDataCode(uint32_t code) {
  return code >= kCodeCompressedVideo && code <= kCodeStreamData;
}
