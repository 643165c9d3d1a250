// The progress line of a long write, redrawn in place on standard error
// while it is a terminal:
//
//   1.25 GiB  87.3 MiB/s  0:12:04.2  volume 2  movie.-vol-02.mpg  0:02:04.0  212 MiB  (62%)
//
// with the media time recorded, and the current volume's media time and
// bytes, where the stream's clock tells them.
// Lines about new volumes are printed above it (the line is cleared, the
// message written, the line drawn again), so both stay readable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// "512 B", "64.0 KiB", "1.25 GiB".
std::string HumanBytes(int64_t bytes);

class CProgressMeter {
 public:
  // Draws on `stream` only when `enabled` (the caller decides: a terminal
  // and not --quiet). `total` is the input's size, -1 when unknown.
  CProgressMeter(FILE *stream, bool enabled, int64_t total);

  // New figures; the line is redrawn at most ten times a second.
  void Update(int64_t bytes);
  void SetVolume(int index, const std::string &name);
  // The media time recorded and the current volume's (90 kHz ticks, -1:
  // not shown), and the bytes delivered when the volume opened.
  void SetMediaTime(int64_t recorded, int64_t volume) {
    mediaTime = recorded;
    volumeTime = volume;
  }
  // A message on a line of its own, above the progress line (on `stream`
  // whether or not the meter is enabled).
  void Say(const std::string &line);
  // Clears the line for good.
  void Finish();

  // The line as drawn for `bytes` after `seconds` (without the redraw).
  std::string Line(int64_t bytes, double seconds) const;

 private:
  void Draw(bool force);
  void Clear();

  FILE *stream;
  bool enabled;
  int64_t total;
  int64_t bytes = 0;
  int volumeIndex = 0;
  std::string volumeName;
  int64_t volumeFirstByte = 0;
  int64_t mediaTime = -1;
  int64_t volumeTime = -1;
  bool drawn = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDraw;
};
