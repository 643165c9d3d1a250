// The packet of parameter sets the writer puts at the head of a later
// volume: not part of the stream the multiplexer wrote.
#pragma once

#include <cstddef>
#include <cstdint>

// A whole PES in `bytes` (MPEG-2 header with no flags but time stamps:
// none, a PTS, or a PTS and a DTS) whose payload is H.264 or HEVC parameter
// sets only, with an access unit delimiter after them (program streams) or
// not (transport streams).
inline bool IsParameterSetPes(const uint8_t *bytes, size_t length) {
  if (length < 9 || (bytes[6] & 0xC0) != 0x80 || (bytes[7] & 0x3F) != 0 || (bytes[7] & 0xC0) == 0x40) return false;
  const size_t total = 6u + (static_cast<size_t>(bytes[4]) << 8 | bytes[5]);
  const size_t header = 9u + bytes[8];
  if (total <= header || total > length) return false;
  size_t units = 0;
  for (size_t i = header; i + 3 < total; ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const uint8_t first = bytes[i + 3];
    const bool h264Set = (first & 0x1F) == 7 || (first & 0x1F) == 8;
    const uint8_t hevcType = (first >> 1) & 0x3F;
    const bool hevcSet = hevcType >= 32 && hevcType <= 34;
    const bool delimiter = (first & 0x1F) == 9 || hevcType == 35;
    if (delimiter && units != 0 && total - i <= 6) return true;  // the last unit
    if (!h264Set && !hevcSet) return false;
    ++units;
    i += 3;
  }
  return units != 0;
}
