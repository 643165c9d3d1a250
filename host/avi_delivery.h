// The pull driver of the AVI delivery (host/avi_delivery_rules.h holds its
// rules): an AVI file read from the input, delivered as a multiplexer that
// patches its header at the end delivers it: the header area (every byte before the first chunk inside the
// first "movi" list, the list's own header included) is written at 0 first,
// so that a header is on disk from the start; the movie data and the
// indexes follow in file order from the end of the header area, and the
// header area is written at 0 again last, also after a failed write or an
// interrupt, so that the writer can finish what reached the disk.
//
// The writer learns the size of the header area from the first seek past
// it, and the headers it rewrites for every volume are the ones written last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/avi_delivery_rules.h"
#include "host/input_reader.h"
#include "platform/win32.h"

// How the movie data is cut into writes.
struct AviDeliveryPlan {
  // The least bytes of whole chunks in one write (0: 64 KiB).
  size_t writeSize = 0;
  // The boundary in force; 0 when unknown, and then every run goes whole.
  int64_t boundary = 0;
  // A run that starts far from the boundary goes out in pieces of at least
  // this many bytes (0: whole runs only).
  size_t pieceSize = 0;
};

struct AviDeliveryResult {
  HRESULT result = S_OK;
  const char *failedStep = nullptr;  // "read", "find the header area", "seek", "write"
  // Bytes after the header area delivered, up to the end of the last whole
  // chunk (or list header) that went out, or the input's end.
  int64_t movieBytes = 0;
  int64_t headerBytes = 0;           // the header area's size
  bool headerWritten = false;
  bool interrupted = false;
};

// Delivers the whole input to `destination`, the movie data in runs of
// whole chunks, at least `writeSize` bytes each but the last (a chunk over
// kMaxAviChunkWrite alone, in writes of `writeSize` bytes). `progress` (may
// be empty) hears the bytes delivered so far. An interrupt ends the movie
// data early; the header area is written then too, so what was delivered
// can be finished.
//
// A run goes out in one write near the boundary, where the writer's choice
// of a volume's last chunk may depend on the writes' length (a write with
// less than twice its length of room left is near it). A run that begins
// with at least twice the longest run's room left in the volume is written
// in pieces of at least `pieceSize` bytes instead (a stream's data chunk
// may end one piece and go on in the next once its header and first 256
// bytes are out): the writer follows the same chunks in either and finds
// the same split points, so the volumes are the same. The volume is taken
// to begin at the write during which the destination reported it, which it
// cannot precede.
AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, const AviDeliveryPlan &plan,
                             const std::function<void(int64_t)> &progress);
// Every run in one write of at least `writeSize` bytes.
AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, size_t writeSize,
                             const std::function<void(int64_t)> &progress);
