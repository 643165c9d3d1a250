// The C run-time's descriptor calls with their flag names: _open, _write,
// _close, _O_* and _S_*. Windows: the run-time's own headers; POSIX: ours.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include "platform/posix/crt_files.h"
#endif
