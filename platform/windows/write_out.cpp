/*
 * Checks the handle only; a null or invalid one sets the last error.
 */
#include "platform/write_out.h"

BOOL StartWriteOut(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
