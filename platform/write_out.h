// Starting the write-out of a file's cached data without waiting for it.
#pragma once

#include "platform/win32.h"

// Asks the system to start writing the file's cached data to its disk and
// returns at once; nothing waits for the disk. POSIX: sync_file_range with
// SYNC_FILE_RANGE_WRITE (a file or system that cannot do it is left to its
// own write-back). Windows: nothing to do, the cache manager's lazy writer
// already writes behind. FALSE with ERROR_INVALID_HANDLE for a handle that is
// not an open file.
BOOL StartWriteOut(HANDLE file);
