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

#include "cli/input_reader.h"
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

struct AviDeliveryResult {
  HRESULT result = S_OK;
  const char *failedStep = nullptr;  // "read", "find the header area", "seek", "write"
  int64_t movieBytes = 0;            // bytes after the header area delivered
  int64_t headerBytes = 0;           // the header area's size
  bool headerWritten = false;
  bool interrupted = false;
};

// Delivers the whole input to `destination`, the movie data in writes of
// whole chunks, at least `writeSize` bytes each but the last (a chunk over
// kMaxAviChunkWrite alone, in writes of `writeSize` bytes). `progress` (may
// be empty) hears the bytes delivered so far. An interrupt ends the movie
// data early; the header area is written then too, so what was delivered
// can be finished.
AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, size_t writeSize,
                             const std::function<void(int64_t)> &progress);
