// The C run-time names of the Windows CRT that the code uses.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/types.h"

#define _MAX_DRIVE 3
// A directory part of the longest path the system opens (PATH_MAX).
#define _MAX_DIR 4096
#define _MAX_FNAME 256
#define _MAX_EXT 256
#define _TRUNCATE (static_cast<size_t>(-1))

typedef int errno_t;

// Splits at '/'; the drive is always empty on POSIX. The directory keeps its
// trailing separator and the extension its dot. Parts that do not fit their
// buffer make the call answer ERANGE with every buffer emptied.
errno_t _splitpath_s(const char *path, char *drive, size_t driveSize, char *dir,
                     size_t dirSize, char *fname, size_t fnameSize, char *ext,
                     size_t extSize);

int _stricmp(const char *a, const char *b);
int _strnicmp(const char *a, const char *b, size_t count);
char *_i64toa(long long value, char *buffer, int radix);
long long _atoi64(const char *text);

// Writes at most `count` characters; answers -1 when the text was cut (the
// buffer is then not terminated), as the Windows CRT does.
int _vsnprintf(char *buffer, size_t count, const char *format, va_list args);
int vsprintf_s(char *buffer, size_t size, const char *format, va_list args);
int sprintf_s(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
errno_t strcpy_s(char *dest, size_t size, const char *src);
errno_t strncpy_s(char *dest, size_t size, const char *src, size_t count);

int _write(int fd, const void *data, unsigned int count);
int _close(int fd);
int _isatty(int fd);
int _fileno(FILE *stream);
