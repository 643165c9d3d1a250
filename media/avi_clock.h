// The media time of an AVI as it is written in file order: the main
// header's frame duration (avih dwMicroSecPerFrame) times the chunks of
// its first video stream (the first strh of type "vids") met so far, empty
// ones too (each holds a frame's time), in 90 kHz ticks. The RIFF and LIST
// chunks are entered (AVI and AVIX parts, movi and rec lists); every other
// chunk's body is passed over. Writes are
// followed while they continue one another: one that goes back (a header
// patched at the end) tells nothing, and after a gap or bytes that are no
// chunks the time stays where it was.
#pragma once

#include <cstddef>
#include <cstdint>

class CAviClock {
 public:
  CAviClock() { Reset(); }

  void Reset();
  // `size` bytes written at file `position`.
  void Feed(const uint8_t *data, size_t size, int64_t position);
  // The time of the frames met; -1 while the frame duration is not known.
  int64_t Now() const;
  int64_t Frames() const { return frames; }

 private:
  void Header(const uint8_t *head);
  void Body();

  int64_t pos;
  bool lost;
  uint8_t head[12];
  size_t headBytes;
  uint64_t skip;  // body bytes still to pass over
  // The first bytes of an avih or strh body.
  uint32_t bodyId;
  uint8_t body[4];
  size_t bodyBytes;
  size_t bodyWant;
  uint32_t microseconds;
  int streams;
  int videoStream;
  int64_t frames;
};
