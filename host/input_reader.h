// The input of `tavwrite write`: a file, or standard input for "-" (a live
// pipe from a capture program or an encoder).
//
// Bytes are read in order only. Peek looks at the first bytes without
// consuming them, so a format can be recognised on a pipe as well; the
// following Reads give those bytes first. The reader asks the caller's stop
// check before each read of the system and when one fails: a read blocked
// on a pipe that a signal breaks off returns with what it had once the check
// says stop (the program passes its interrupt, cli/interrupt.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

class CInputReader {
 public:
  // Whether the caller wants the reading to stop; empty: never.
  using StopCheck = std::function<bool()>;

  explicit CInputReader(StopCheck stopRequested = {}) : stopRequested(std::move(stopRequested)) {}
  ~CInputReader();
  CInputReader(const CInputReader &) = delete;
  CInputReader &operator=(const CInputReader &) = delete;

  // Opens `path`, or standard input for "-". The failure is the Win32 error
  // as an HRESULT (0x80070002 for a missing file); a directory is refused
  // with ERROR_DIRECTORY.
  HRESULT Open(const std::string &path);

  // Makes at least `size` leading bytes available (fewer when the input is
  // shorter) and points `data` at them; `available` is how many there are.
  HRESULT Peek(size_t size, const uint8_t *&data, size_t &available);

  // Fills `buffer` with up to `size` bytes; `got` is below `size` only at the
  // end of the input or after an interrupt.
  HRESULT Read(void *buffer, size_t size, size_t &got);

  bool AtEnd() const { return ended && peekAt == peeked.size(); }
  bool Interrupted() const { return interrupted; }
  // The file's size when it was opened, -1 for a pipe or a terminal.
  int64_t KnownSize() const { return knownSize; }
  // A file that ended before the size it had when it was opened (another
  // program cut it while it was read): what was read is all there is.
  bool Shrank() const { return AtEnd() && knownSize >= 0 && bytesRead < knownSize; }
  // "standard input" for "-", else the path as given.
  const std::string &DisplayName() const { return displayName; }
  int64_t BytesRead() const { return bytesRead; }

 private:
  // One read of the system into `buffer`; 0 at the end.
  HRESULT ReadSome(void *buffer, size_t size, size_t &got);

  bool StopRequested() const { return stopRequested && stopRequested(); }

  StopCheck stopRequested;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ownsHandle = false;
  std::vector<uint8_t> peeked;
  size_t peekAt = 0;
  bool ended = false;
  bool interrupted = false;
  int64_t knownSize = -1;
  int64_t bytesRead = 0;
  std::string displayName;
};
