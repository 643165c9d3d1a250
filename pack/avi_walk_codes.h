// What the AVI tracker's chunk actions and its walk both tell of a chunk:
// header sizes, video codes and whether a video payload is a key frame.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "riff/chunk_id.h"

constexpr uint32_t kChunkHeader = 8;
constexpr uint32_t kListHeader = 12;

inline bool IsVideoCode(uint32_t code) { return code == kCodeCompressedVideo || code == kCodeUncompressedVideo; }

// Whether the payload of a compressed video chunk can open a volume: an
// MPEG-4 part 2 frame must be an intra VOP, an H.264 access unit must hold
// an IDR slice. A payload in which neither start code shows is taken as a
// key frame (a codec of key frames only, or one the walk cannot tell).
inline bool LooksLikeKeyFrame(const BYTE *payload, uint64_t size) {
  const uint64_t look = size < 256 ? size : 256;
  for (uint64_t i = 0; i + 4 < look; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    BYTE code = payload[i + 3];
    if (code == 0xB6) return (payload[i + 4] >> 6) == 0;  // VOP: coding type I
    BYTE nal = code & 0x1F;
    if ((code & 0x80) == 0 && (nal == 1 || nal == 5)) return nal == 5;
  }
  return true;
}
