// The AVI delivery's rules, which both of its drivers follow: the pull
// driver (host/avi_delivery.h), which reads a file, and the push driver
// (host/avi_push_delivery.h), which is given a multiplexer's buffers.
//
//   - The header area is every byte before the first chunk inside the first
//     "movi" list, the list's own header included; it must lie within the
//     longest header area (kMaxAviHeaderArea), else the input is no AVI the
//     writer can follow (kNotAnAviLayout). JudgeAviHeaderArea decides.
//   - The first seek goes past the header area: the writer learns the
//     area's size from it.
//   - The movie data and indexes go out in runs of whole units (a list or
//     RIFF form counts by its 12-byte header, any other chunk whole), each
//     run at least the run size (AviRunIsFull): no write ends inside a unit,
//     so the writer can start a volume before any unit that would not fit.
//     A unit longer than kMaxAviChunkWrite goes by itself (NextAviUnit).
//   - A write the stream takes nothing of is a full medium (WriteWhole).
//   - The header area is written at 0 last, so the headers the writer
//     rewrites for every volume are the ones written last.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The unit that starts at `head` (`available` bytes of it): its length as
// the runs count it, whether it goes by itself and whether it is a stream's
// data chunk (the pull driver may cut those between pieces of a run).
struct AviUnit {
  uint64_t length = 0;
  bool alone = false;
  bool streamData = false;
};
AviUnit NextAviUnit(const uint8_t *head, size_t available);

// Whether a run of `runBytes` whole units goes out now.
inline bool AviRunIsFull(size_t runBytes, size_t runSize) { return runBytes >= runSize; }

// Whether the first `size` bytes of the input hold the header area (kFound,
// with `headerSize`), may still (kNeedMore) or never will (kInvalid): the
// bytes are no RIFF AVI, or they are all there is (`final`), or more than
// the longest header area came without it.
AviHeaderSearch JudgeAviHeaderArea(const uint8_t *data, size_t size, bool final, size_t &headerSize);

// Writes all of `data` at the stream's position; a write the stream takes
// nothing of answers STG_E_MEDIUMFULL.
HRESULT WriteWhole(CAviDestination &destination, const uint8_t *data, size_t size);
