// Text written to a C stream (the program's standard output) with its
// failure told: a listing that does not reach its reader (a full disk, a
// closed pipe) is a failure the program reports, not a success.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/win32.h"

// Writes `size` bytes of `text` to `out` and flushes it: S_OK, or the
// system's code of the failure (0x80070070 for a full disk), the thread's
// last error set to it (POSIX: with the errno behind it).
HRESULT PutStreamText(FILE *out, const char *text, size_t size);
