/*
 * Injects faults between the extended file and the real file access: each override first asks its
 * counters in the shared Faults whether to fail, and otherwise hands the call to
 * CFileAccessPredicateGeneric.
 */
#include "tests/extfile/fault_predicate.h"

namespace {
// A negative counter is off, and a positive one lets that many calls pass. With 2, two calls
// return false and the third returns true. The counter then stays at 0, so the fault repeats until
// a caller sets it back to -1.
bool Due(int &counter) {
  if (counter < 0) return false;
  if (counter == 0) return true;
  --counter;
  return false;
}
}  // namespace

HANDLE CFaultPredicate::Open(const CHeapString &name, BOOL readOnly) {
  // Due counts down, so it must come last: read-only opens then use up no count.
  if (!readOnly && !IsReadOnly() && Due(faults->writableOpensBeforeFailure)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CFileAccessPredicateGeneric::Open(name, readOnly);
}

BOOL CFaultPredicate::Write(HANDLE *handle, const void *data, const DWORD *length, DWORD *written) {
  if (Due(faults->writesBeforeFailure)) {
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  if (Due(faults->writesBeforeShortWrite)) {
    faults->writesBeforeShortWrite = -1;
    DWORD half = *length / 2;
    BOOL ok = CFileAccessPredicateGeneric::Write(handle, data, &half, written);
    // Set after the real write, which could otherwise replace the error code.
    SetLastError(ERROR_DISK_FULL);
    (void)ok;
    return FALSE;
  }
  if (faults->sparseWrites && *length > 1) {
    // For 8 MiB this skips 8,388,607 bytes and writes one, leaving pointer and file length as a
    // full write would. The qualified calls bypass the overrides, so no fault counter moves.
    int64_t skip = *length - 1;
    DWORD current = FILE_CURRENT;
    if (!CFileAccessPredicateGeneric::Seek(handle, &skip, nullptr, &current)) return FALSE;
    DWORD one = 1;
    DWORD done = 0;
    BOOL ok = CFileAccessPredicateGeneric::Write(handle, static_cast<const BYTE *>(data) + skip, &one, &done);
    *written = ok ? *length : 0;
    return ok;
  }
  return CFileAccessPredicateGeneric::Write(handle, data, length, written);
}

BOOL CFaultPredicate::Seek(HANDLE *handle, const int64_t *distance, uint64_t *newPosition,
                           const DWORD *origin) {
  if (Due(faults->seeksBeforeFailure)) {
    faults->seeksBeforeFailure = -1;
    if (newPosition != nullptr) *newPosition = 0;
    SetLastError(ERROR_SEEK);
    return FALSE;
  }
  return CFileAccessPredicateGeneric::Seek(handle, distance, newPosition, origin);
}

BOOL OpenForWriting(CUtilExtendedFile &file, const std::string &name) {
  return file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   CREATE_ALWAYS, 0, nullptr, 0);
}
