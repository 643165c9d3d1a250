// The C run-time's descriptor open on POSIX: _open and its flag names.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#define _O_RDONLY O_RDONLY
#define _O_WRONLY O_WRONLY
#define _O_RDWR O_RDWR
#define _O_APPEND O_APPEND
#define _O_CREAT O_CREAT
#define _O_TRUNC O_TRUNC
#define _O_EXCL O_EXCL
#define _O_BINARY 0
#define _O_TEXT 0

// Windows has no group or other permissions: read and write apply to all.
#define _S_IREAD 0444
#define _S_IWRITE 0222

// Answers a descriptor, or -1 with errno set. `permissions` (the third
// argument) is read only with _O_CREAT.
int _open(const char *path, int flags, ...);
