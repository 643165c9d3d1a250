// The host system as the rest of the code sees it: the Win32 names.
//
// On Windows this is the installed SDK of the toolchain. On POSIX it is our
// own declarations (platform/posix/), with Win32's documented behaviour:
// return values, a thread-local last error, INVALID_HANDLE_VALUE with all bits
// set, errno mapped to the Win32 code Windows reports for the same condition.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#else
#include "platform/posix/types.h"
#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/heap.h"
#include "platform/posix/sync.h"
#include "platform/posix/system.h"
#include "platform/posix/crt.h"
#include "platform/posix/registry.h"
#include "platform/posix/security.h"
#endif

// printf-style argument checking where the compiler and run-time agree.
#if defined(__GNUC__) && !defined(_WIN32)
#define TAV_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define TAV_PRINTF_FORMAT(formatIndex, firstArgument)
#endif
