/*
 * Passes _open on to POSIX open, adding O_CLOEXEC so the descriptor does not survive an exec.
 */
#include "platform/posix/crt_files.h"

#include <unistd.h>

#include <cstdarg>

int _open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return ::open(path, flags | O_CLOEXEC, mode);
}
