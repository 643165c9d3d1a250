// How long a closed volume lasts, from its own time stamps: what a list of
// the set (an HLS playlist's #EXTINF, a CSV's start and end) and the
// element's per-volume message tell.
//
// Program and transport streams: the presentation times of the volume's
// video stream (of its first time-stamped stream when it has no video),
// from the lowest in its first bytes to the highest in its last bytes, plus
// one frame (the smallest step between those stamps). Elementary video: its
// access units at the stream's frame rate (25 per second where it announces
// none). AVI: the main header's frames at its frame duration. Matroska and
// WebM: the video blocks' times (every block's without video), from the
// lowest to the highest plus one frame. Fragmented MP4: the fragments'
// decode times, from the first fragment's to the last one's end. Only the
// first and last few MiB of a program or transport stream volume are read;
// a container volume is walked whole, its media data passed over.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

struct VolumeTiming {
  bool known = false;    // the volume shows time stamps
  int64_t duration = 0;  // 90 kHz ticks
  // Program and transport streams: the lowest presentation time of any
  // stream in the volume's first bytes, on the stream's own clock (-1 when
  // none); Matroska and MP4: the volume's first time. Transport stream,
  // Matroska and MP4 volumes keep the stream's clock, so the time
  // from one volume's start to the next one's is the first one's share of
  // the set, whatever its streams' ends.
  int64_t start = -1;
  // From that start to the end of the stream that ends last (0 when not
  // known).
  int64_t span = 0;
};

enum class TimedFamily { kOther, kProgram, kTransport, kVideo, kAvi, kMatroska, kMp4 };

// Whether a family's later volumes keep the stream's clock (their first
// times tell how long the volume before lasts).
inline bool KeepsStreamClock(TimedFamily family) {
  return family == TimedFamily::kTransport || family == TimedFamily::kMatroska || family == TimedFamily::kMp4;
}

// The family a stream format code's volumes are timed as.
TimedFamily TimedFamilyOf(DWORD code);

// Times the volume file `path`; a volume that cannot be read, or shows no
// time, is not known.
VolumeTiming TimeVolume(const std::string &path, TimedFamily family);
