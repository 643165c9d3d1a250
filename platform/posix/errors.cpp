/*
 * Keeps each thread's last error as a pair, a Win32 code and the errno it came from, and
 * translates between errno values, Win32 codes and message texts. A failing call elsewhere maps
 * its errno with Win32ErrorFromErrno and stores both halves through SetLastErrorOfErrno; a caller
 * then reads the code, the errno or, through FormatMessageA, the text. The mappings are plain
 * switches without state, and they lose detail, because several errno values share one code. That
 * is why the original errno is stored beside the code instead of being worked out from it later.
 */
#include "platform/posix/errors.h"

#include <cerrno>
#include <cstring>

#include "platform/win32_result.h"

namespace {
// Both values start at 0 in each thread and must change together. A setter that wrote just one
// would leave LastErrorErrno describing a different failure from GetLastError.
thread_local DWORD lastError = 0;
thread_local int lastErrno = 0;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) {
  lastError = code;
  // Without this reset, an errno from an earlier failure would be reported as the cause of the new
  // code.
  lastErrno = 0;
}

void SetLastErrorOfErrno(DWORD code, int err) {
  lastError = code;
  lastErrno = err;
}

int LastErrorErrno() { return lastErrno; }

// The fallback is ERROR_INVALID_FUNCTION, so an unlisted errno still reads as a failure and not as
// success. Callers with more context choose the code themselves before or instead of calling this.
DWORD Win32ErrorFromErrno(int err, bool isPath) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return isPath ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    // Gives the path error whatever `isPath` says, since a component used as a directory is not
    // one.
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    // CreateDirectoryA does not take this answer: it turns EEXIST into ERROR_ALREADY_EXISTS
    // itself.
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ESPIPE: return ERROR_SEEK;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // An errno does not tell the direction of the transfer, so EIO counts as a write fault here;
    // ReadFile substitutes ERROR_READ_FAULT before asking.
    case EIO: return ERROR_WRITE_FAULT;
    case ENXIO:
    case ENODEV: return ERROR_NOT_READY;
    case ENOSYS:
    // On Linux ENOTSUP has the same value as EOPNOTSUPP, so a case of its own would be a duplicate
    // and fail to compile.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// Not an exact inverse of Win32ErrorFromErrno: EPERM becomes ERROR_ACCESS_DENIED, which comes back
// as EACCES, and ENOTDIR comes back as ENOENT. Prefer LastErrorErrno when the real errno was
// recorded. An answer of 0 covers ERROR_SUCCESS as well as codes without a case.
int ErrnoOfWin32Error(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_READY: return ENXIO;
    case ERROR_SEEK: return ESPIPE;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT: return EIO;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_NOT_SUPPORTED: return EOPNOTSUPP;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    // What the program answers for a directory given where a file is wanted.
    case ERROR_DIRECTORY: return EISDIR;
    default: return 0;
  }
}

// Answers string literals, so the pointer stays valid for the whole run and must not be freed or
// written to.
const char *Win32ErrorText(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully";
    case ERROR_INVALID_FUNCTION: return "Incorrect function";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified";
    case ERROR_TOO_MANY_OPEN_FILES: return "The system cannot open the file";
    case ERROR_ACCESS_DENIED: return "Access is denied";
    case ERROR_INVALID_HANDLE: return "The handle is invalid";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command";
    case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation";
    case ERROR_INVALID_DATA: return "The data is invalid";
    case ERROR_WRITE_PROTECT: return "The media is write protected";
    case ERROR_NOT_READY: return "The device is not ready";
    case ERROR_SEEK: return "The drive cannot locate a specific area or track on the disk";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device";
    case ERROR_READ_FAULT: return "The system cannot read from the specified device";
    case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process";
    case ERROR_NOT_SUPPORTED: return "The request is not supported";
    case ERROR_FILE_EXISTS: return "The file exists";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect";
    case ERROR_BROKEN_PIPE: return "The pipe has been ended";
    case ERROR_DISK_FULL: return "There is not enough space on the disk";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect";
    case ERROR_NEGATIVE_SEEK: return "An attempt was made to move the file pointer before the beginning of the file";
    case ERROR_DIR_NOT_EMPTY: return "The directory is not empty";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long";
    case ERROR_FILE_TOO_LARGE: return "The file size exceeds the limit allowed and cannot be saved";
    case ERROR_MORE_DATA: return "More data is available";
    case ERROR_NO_MORE_ITEMS: return "No more data is available";
    case ERROR_LOCK_VIOLATION: return "The process cannot access the file because another process has locked a portion of the file";
    case ERROR_HANDLE_EOF: return "Reached the end of the file";
    case ERROR_CALL_NOT_IMPLEMENTED: return "This function is not supported on this system";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid";
    case ERROR_DIRECTORY: return "The directory name is invalid";
    // The %1 and %2 stay in the text as they are; FormatMessageA copies it without filling in
    // inserts.
    case ERROR_MR_MID_NOT_FOUND: return "The system cannot find message text for message number 0x%1 in the message file for %2";
    case ERROR_OPERATION_ABORTED: return "The I/O operation has been aborted because of either a thread exit or an application request";
    case ERROR_BADKEY: return "The configuration registry key is invalid";
    case ERROR_CANTOPEN: return "The configuration registry key could not be opened";
    case ERROR_CANTREAD: return "The configuration registry key could not be read";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written";
    case ERROR_REGISTRY_CORRUPT: return "The registry is corrupted";
    case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion";
    case ERROR_NOT_FOUND: return "Element not found";
    // FormatMessageA recognises an unknown code by comparing with this exact wording, so the two
    // strings must change together.
    default: return "Unknown error";
  }
}

// Success leaves the last error alone, but each failure replaces it and clears its errno. A caller
// formatting its own last error should therefore read the code and errno first.
DWORD FormatMessageA(DWORD flags, LPCVOID /*source*/, DWORD messageId, DWORD /*languageId*/,
                     LPSTR buffer, DWORD size, va_list * /*arguments*/) {
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A Win32 error's HRESULT has the same text as the error.
  DWORD code = IsWin32Failure(static_cast<HRESULT>(messageId)) ? Win32CodeOf(static_cast<HRESULT>(messageId)) : messageId;
  const char *text = Win32ErrorText(code);
  if (code > 0xFFFFu || std::strcmp(text, "Unknown error") == 0) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  size_t length = std::strlen(text);
  // The 4 extra bytes are the period, carriage return, line feed and terminator. "Access is
  // denied" has 16 characters, so it needs a buffer of 20 and the answer is 19. A size of 0 fails
  // here too, and nothing is written on failure.
  if (length + 4 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, length);
  // Copies four bytes from a three-character literal so that its terminator ends the buffer's
  // string.
  std::memcpy(buffer + length, ".\r\n", 4);
  return static_cast<DWORD>(length + 3);
}
