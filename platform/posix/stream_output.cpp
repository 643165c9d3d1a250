/*
 * Flushes with each write, so a failure that buffering would delay shows in this call's result.
 */
#include "platform/stream_output.h"

#include <cerrno>

#include "platform/posix/errors.h"
#include "platform/win32_result.h"

HRESULT PutStreamText(FILE *out, const char *text, size_t size) {
  // Cleared so that an older error is not reported as this one.
  errno = 0;
  if (std::fwrite(text, 1, size, out) == size && std::fflush(out) == 0) return S_OK;
  const int err = errno != 0 ? errno : EIO;
  const DWORD code = Win32ErrorFromErrno(err);
  SetLastErrorOfErrno(code, err);
  return HResultFromWin32(code);
}
