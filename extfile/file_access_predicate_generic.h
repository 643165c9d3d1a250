// The Win32 file-access predicate. Its writes reach the system in pieces of
// at most kWritePiece bytes and start the system's write-out of every 8 MiB
// written (extfile/write_out_schedule.h).
#pragma once

#include "extfile/file_access_predicate.h"
#include "extfile/write_out_schedule.h"

class CFileAccessPredicateGeneric : public CFileAccessPredicateBase {
 public:
  typedef BOOL(WINAPI *SetFilePointerExCall)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

  // The longest write handed to the system at once: 256 KiB, the staging
  // ring's size.
  static constexpr DWORD kWritePiece = 0x40000;

  CFileAccessPredicateGeneric();
  virtual ~CFileAccessPredicateGeneric();
  CFileAccessPredicateGeneric(const CFileAccessPredicateGeneric &) = delete;
  CFileAccessPredicateGeneric &operator=(const CFileAccessPredicateGeneric &) = delete;

  BOOL Seek(HANDLE *handle, const int64_t *distance, uint64_t *newPosition,
            const DWORD *origin) override;
  BOOL Write(HANDLE *handle, const void *data, const DWORD *length, DWORD *written) override;
  BOOL Read(HANDLE *handle, void *buffer, const DWORD *length, DWORD *read) override;
  BOOL Flush(HANDLE *handle) override;
  BOOL Truncate(HANDLE *handle) override;
  HANDLE Open(const CHeapString &name, BOOL readOnly) override;
  BOOL Close(HANDLE *handle) override;
  BOOL SetOpenParameters(const OpenParameters *parameters) override;
  BOOL IsReadOnly() override;
  BOOL CheckLargeFileSupport(const CHeapString &path, BOOL enable) override;

  // For tests and diagnostics.
  BOOL LargeFileAccess() const { return largeFileAccess; }
  bool HasSetFilePointerEx() const { return setFilePointerEx != nullptr; }
  const SECURITY_ATTRIBUTES *SecurityAttributesCopy() const { return securityAttributes; }
  OpenParameters StoredParameters() const;

 private:
  void ReleaseSecurityAttributes();

  DWORD desiredAccess;
  DWORD shareMode;
  SECURITY_ATTRIBUTES *securityAttributes;
  DWORD creationDisposition;
  DWORD flagsAndAttributes;
  HANDLE templateFile;
  BOOL largeFileAccess;
  SetFilePointerExCall setFilePointerEx;
  CWriteOutSchedule writeOut;
};
