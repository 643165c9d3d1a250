#include "platform/stream_output.h"

#include <cerrno>
#include <cstdlib>

#include "platform/win32_result.h"

HRESULT PutStreamText(FILE *out, const char *text, size_t size) {
  _doserrno = 0;
  if (std::fwrite(text, 1, size, out) == size && std::fflush(out) == 0) return S_OK;
  // The run-time keeps the system's code of the write that failed.
  const DWORD code = _doserrno != 0 ? static_cast<DWORD>(_doserrno) : static_cast<DWORD>(ERROR_WRITE_FAULT);
  SetLastError(code);
  return HResultFromWin32(code);
}
