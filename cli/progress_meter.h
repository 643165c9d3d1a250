// The progress line of a long write, redrawn in place on standard error
// while it is a terminal:
//
//   1.25 GiB  87.3 MiB/s  volume 2  movie.-vol-02.mpg  (62%)
//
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
  bool drawn = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDraw;
};
