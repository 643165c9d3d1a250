// An AVI file delivered as a multiplexer that patches its header at the end
// delivers it: the header area (every byte before the first chunk inside the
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

#include "host/input_reader.h"
#include "platform/win32.h"
#include "riff/avi_layout.h"

// Positioned writes: the pin's stream, or a test's record of calls.
class CAviDestination {
 public:
  virtual ~CAviDestination() = default;
  virtual HRESULT Seek(int64_t position) = 0;
  // Writes at the position and moves past what it wrote; `written` may be
  // short of `size`.
  virtual HRESULT Write(const void *data, size_t size, size_t &written) = 0;
  // How many volumes the writes so far opened (the writer's volume events).
  virtual int VolumesOpened() { return 0; }
};

// The answer of DeliverAvi for an input without a movie list within the
// longest header area (a failure code of this program's own).
constexpr HRESULT kNotAnAviLayout = static_cast<HRESULT>(0xA0040001u);

// The least bytes of chunks the program delivers in one write: 4 MiB. The
// writer looks for a split point once less than two writes' room is left,
// so a group of pictures up to twice this long still ends a volume on the
// key frame after it.
constexpr size_t kAviRunSize = 4u << 20;
// The longest chunk delivered in one write: 8 MiB.
constexpr uint64_t kMaxAviChunkWrite = 8u << 20;
// Far from the boundary a run goes out in pieces, each at least this long
// but the run's last: the bytes then leave while the processor's cache
// still holds them, where a run of several MiB has to be fetched from
// memory again for its write.
constexpr size_t kAviPieceSize = 192u << 10;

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
