// All file access of the extended file goes through one of these objects:
// the open parameters of a volume set, whether its file system takes files
// of 4 GiB and more (which decides how seeks are made), and the system calls.
//
// Handles belong to the extended file; every operation on a handle receives
// the address of that handle's slot in the extended file's array.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "util/heap_string.h"

// The six values of an open call, as CreateFileA takes them.
struct OpenParameters {
  DWORD desiredAccess;
  DWORD shareMode;
  LPSECURITY_ATTRIBUTES securityAttributes;
  DWORD creationDisposition;
  DWORD flagsAndAttributes;
  HANDLE templateFile;
};

class CFileAccessPredicateBase {
 public:
  // Moves the file pointer; origin 0, 1 or 2 (FILE_BEGIN, FILE_CURRENT,
  // FILE_END), anything else is refused. Stores the new absolute position.
  virtual BOOL Seek(HANDLE *handle, const int64_t *distance, uint64_t *newPosition,
                    const DWORD *origin) = 0;
  virtual BOOL Write(HANDLE *handle, const void *data, const DWORD *length, DWORD *written) = 0;
  virtual BOOL Read(HANDLE *handle, void *buffer, const DWORD *length, DWORD *read) = 0;
  virtual BOOL Flush(HANDLE *handle) = 0;
  // The file ends at the handle's file pointer.
  virtual BOOL Truncate(HANDLE *handle) = 0;
  // INVALID_HANDLE_VALUE on failure, never null.
  virtual HANDLE Open(const CHeapString &name, BOOL readOnly) = 0;
  // The slot keeps its value.
  virtual BOOL Close(HANDLE *handle) = 0;
  // Null restores the defaults.
  virtual BOOL SetOpenParameters(const OpenParameters *parameters) = 0;
  virtual BOOL IsReadOnly() = 0;
  virtual BOOL CheckLargeFileSupport(const CHeapString &path, BOOL enable) = 0;

 protected:
  // Destroyed through the owning extended file only.
  ~CFileAccessPredicateBase() = default;
};
