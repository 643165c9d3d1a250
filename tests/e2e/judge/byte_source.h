// A file read front to back through a window, for the payload walks: a walk
// peeks at a unit's header, then feeds or skips its bytes without holding
// the file in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/judge/stream_tally.h"

class ByteSource {
 public:
  // Opens `path`; Good() tells whether it could be opened.
  explicit ByteSource(const std::string &path);

  bool Good() const { return good; }
  uint64_t Size() const { return size; }
  uint64_t Position() const { return position; }
  uint64_t Left() const { return size - position; }

  // Up to `want` bytes from the position (fewer only at the end of the file;
  // at most the window's size); answers how many `bytes` points at.
  size_t Peek(size_t want, const uint8_t *&bytes);
  // Moves the position forward by `count` bytes, or to the end.
  void Skip(uint64_t count);
  // Moves the position to `offset` (at most the end).
  void SeekTo(uint64_t offset);
  // Adds the next `count` bytes (or what is left) to `tally` and moves on.
  void Feed(uint64_t count, StreamTally &tally);

 private:
  // Moves the window to start at the position and reads as much as fits.
  bool Fill();

  std::ifstream file;
  std::vector<uint8_t> window;
  uint64_t windowStart = 0;  // file offset of window[0]
  size_t windowLength = 0;
  uint64_t position = 0;
  uint64_t size = 0;
  bool good = false;
};
