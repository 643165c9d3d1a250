// The thread-local last error and the Win32 codes this code reports.
#pragma once

#include <cstdarg>

#include "platform/posix/types.h"

#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_SEEK 25L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_NOT_FOUND 1168L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_KEY_DELETED 1018L

DWORD GetLastError();
// Sets the last error and forgets the errno behind the one before.
void SetLastError(DWORD code);

// Sets the last error to `code` and remembers `err`, the errno it stands for
// (0: none), so that a message can give the system's own words for it.
void SetLastErrorOfErrno(DWORD code, int err);
// The errno behind the calling thread's last error; 0 when that error came
// from SetLastError or from no errno.
int LastErrorErrno();

// The Win32 code Windows reports for the condition an errno value names.
// `isPath` chooses ERROR_PATH_NOT_FOUND over ERROR_FILE_NOT_FOUND for ENOENT
// and ENOTDIR when a directory of the path is missing.
DWORD Win32ErrorFromErrno(int err, bool isPath = false);

// The errno that names the condition of a Win32 code, one for each code the
// errno mapping gives (ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND: ENOENT,
// ERROR_ACCESS_DENIED: EACCES, ERROR_DISK_FULL: ENOSPC, ...); 0 for a code
// with no errno meaning.
int ErrnoOfWin32Error(DWORD code);

// The system text of a Win32 error, as FormatMessage gives it on Windows
// ("Access is denied."), without the trailing period and line break;
// "Unknown error" for a code this layer never reports.
const char *Win32ErrorText(DWORD code);

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

// FormatMessageA for system texts (FORMAT_MESSAGE_FROM_SYSTEM, inserts
// ignored): the text of `messageId`, a Win32 code or its HRESULT
// (0x8007xxxx), with the period and line break Windows ends it with. The
// characters copied without the terminator; 0 with ERROR_MR_MID_NOT_FOUND for
// an unknown code, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list *arguments);
