// The push driver of the AVI delivery (host/avi_delivery_rules.h holds its
// rules): an AVI file pushed by a multiplexer, delivered to the writer's
// stream as the writer follows AVI: the header area the multiplexer writes first is
// held back (the writer learns the area's size from the first seek, past
// it), the movie data and indexes go out in runs of whole chunks of at least
// `runSize` bytes, and the header area is written at 0 when the
// multiplexer rewrites it (or, if it never does, at the end).
//
// A multiplexer that moves elsewhere (a new byte segment) has its following
// bytes written at that position as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/avi_delivery_rules.h"

class CAviPushDelivery {
 public:
  CAviPushDelivery(CAviDestination &destination, size_t runSize);

  // Bytes the multiplexer wrote at its current position.
  HRESULT Append(const uint8_t *data, size_t size);
  // The multiplexer goes on at `position`.
  HRESULT MoveTo(int64_t position);
  // The end of the stream: what is held goes out.
  HRESULT Finish();

  // The multiplexer's position: where its next byte goes.
  int64_t Position() const { return position; }

 private:
  enum class Phase { kHeader, kMovie, kPlaced };
  HRESULT TakeHeader();
  HRESULT Group(const uint8_t *data, size_t size);
  HRESULT SendRun(size_t count);
  HRESULT WriteAll(const uint8_t *data, size_t size);

  CAviDestination &destination;
  size_t runSize;
  Phase phase = Phase::kHeader;
  int64_t position = 0;
  std::vector<uint8_t> header;  // the header area (while kHeader: everything so far)
  bool headerWritten = false;
  std::vector<uint8_t> run;     // whole chunks, and the start of the next one
  size_t runWhole = 0;          // bytes of `run` that are whole units
  uint64_t directLeft = 0;      // bytes of a long chunk still to pass as they come
};
