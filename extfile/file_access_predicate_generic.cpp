#include "extfile/file_access_predicate_generic.h"

#include <cstring>
#include <new>

#include "platform/path_syntax.h"
#include "platform/volume_root.h"
#include "platform/write_out.h"
#include "util/system_queries.h"

namespace {

// The versions on which the 64-bit seek exists.
bool HasSeekEx(int32_t code) {
  switch (code) {
    case kOsWindows2000:
    case kOsWindowsXP:
    case kOsWindows52Workstation:
    case kOsWindowsVista:
    case kOsWindowsVistaWow64:
    case kOsWindows7:
    case kOsWindows7Wow64:
    case kOsLater:
    case kOsLaterWow64:
      return true;
    // Codes not listed count as lacking the call, which leaves Seek with SetFilePointer.
    default:
      return false;
  }
}

// Bytes of a security descriptor: a self-relative descriptor names its parts
// by offsets, so its extent is the end of the last part.
SIZE_T SecurityDescriptorSize(const void *descriptor) {
  return GetSecurityDescriptorLength(const_cast<void *>(descriptor));
}

}  // namespace

// The 64-bit seek is looked up at run time, and a null pointer simply means the other call is
// used. Even when it is found, Seek does not use it until CheckLargeFileSupport has turned large
// file access on.
CFileAccessPredicateGeneric::CFileAccessPredicateGeneric()
    : desiredAccess(GENERIC_READ),
      shareMode(0),
      securityAttributes(nullptr),
      creationDisposition(OPEN_EXISTING),
      flagsAndAttributes(0),
      templateFile(nullptr),
      largeFileAccess(FALSE),
      setFilePointerEx(nullptr) {
  if (HasSeekEx(GetOsVersionCode())) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr) {
      setFilePointerEx = reinterpret_cast<SetFilePointerExCall>(
          reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetFilePointerEx")));
    }
  }
  // This releases the old security attributes first, so the pointer must already be null from the
  // initializer list.
  SetOpenParameters(nullptr);
}

CFileAccessPredicateGeneric::~CFileAccessPredicateGeneric() { ReleaseSecurityAttributes(); }

// The descriptor was allocated as a BYTE array and has to be deleted as one, before the structure
// that points to it. Setting the pointer to null makes a repeated call harmless.
void CFileAccessPredicateGeneric::ReleaseSecurityAttributes() {
  if (securityAttributes == nullptr) return;
  delete[] static_cast<BYTE *>(securityAttributes->lpSecurityDescriptor);
  delete securityAttributes;
  securityAttributes = nullptr;
}

BOOL CFileAccessPredicateGeneric::Seek(HANDLE *handle, const int64_t *distance,
                                       uint64_t *newPosition, const DWORD *origin) {
  SetLastError(ERROR_SUCCESS);
  if (newPosition != nullptr) *newPosition = 0;
  if (*origin > FILE_END) return FALSE;
  if (largeFileAccess && setFilePointerEx != nullptr) {
    LARGE_INTEGER move;
    move.QuadPart = *distance;
    LARGE_INTEGER reached;
    reached.QuadPart = 0;
    BOOL ok = setFilePointerEx(*handle, move, &reached, *origin) != 0;
    if (ok && newPosition != nullptr) *newPosition = static_cast<uint64_t>(reached.QuadPart);
    return ok;
  }
  // The 32-bit call carries the distance's high dword, so no distance is cut.
  LONG high = static_cast<LONG>(static_cast<uint64_t>(*distance) >> 32);
  DWORD low = SetFilePointer(*handle, static_cast<LONG>(static_cast<uint64_t>(*distance) & 0xFFFFFFFFu),
                             &high, *origin);
  BOOL ok = GetLastError() == ERROR_SUCCESS;
  if (ok && newPosition != nullptr) {
    *newPosition = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) + low;
  }
  return ok;
}

// Sums the pieces into *written, also when a later piece fails. A length of 0 makes no system call
// and returns TRUE.
BOOL CFileAccessPredicateGeneric::Write(HANDLE *handle, const void *data, const DWORD *length,
                                        DWORD *written) {
  // A long write reaches the system in pieces of kWritePiece bytes: the
  // page cache then takes it in small pages, as it takes a copy program's
  // writes, instead of zeroing large pages for it (a write of a few MiB
  // into ext4 costs several times the kernel time of the same bytes in
  // pieces).
  const auto *bytes = static_cast<const BYTE *>(data);
  DWORD total = 0;
  BOOL ok = TRUE;
  while (ok && total < *length) {
    const DWORD rest = *length - total;
    // A write of 600 KiB goes out as 256, 256 and 88 KiB.
    const DWORD piece = rest < kWritePiece ? rest : kWritePiece;
    DWORD done = 0;
    ok = WriteFile(*handle, bytes + total, piece, &done, nullptr);
    total += done;
    // Every few megabytes the system starts writing them out (see
    // write_out_schedule.h); it does not wait, and the last error stays as
    // the write left it.
    if (writeOut.Written(*handle, done)) {
      DWORD error = GetLastError();
      StartWriteOut(*handle);
      SetLastError(error);
    }
    // A short piece ends the write but still returns TRUE, so callers must compare *written with
    // the length they asked for.
    if (ok && done < piece) break;
  }
  if (written != nullptr) *written = total;
  return ok;
}

BOOL CFileAccessPredicateGeneric::Read(HANDLE *handle, void *buffer, const DWORD *length,
                                       DWORD *read) {
  return ReadFile(*handle, buffer, *length, read, nullptr);
}

BOOL CFileAccessPredicateGeneric::Flush(HANDLE *handle) { return FlushFileBuffers(*handle); }

// SetEndOfFile works in both directions, which is why GrowTo can lengthen a file with the same
// call that SetSize uses to cut one.
BOOL CFileAccessPredicateGeneric::Truncate(HANDLE *handle) { return SetEndOfFile(*handle); }

// A read-only open ignores the stored parameters: the file must exist, and share mode 0 keeps
// others from opening it while the handle is open.
HANDLE CFileAccessPredicateGeneric::Open(const CHeapString &name, BOOL readOnly) {
  if (readOnly) {
    return CreateFileA(name.Text(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return CreateFileA(name.Text(), desiredAccess, shareMode, securityAttributes,
                     creationDisposition, flagsAndAttributes, templateFile);
}

BOOL CFileAccessPredicateGeneric::Close(HANDLE *handle) { return CloseHandle(*handle); }

// The plain values are replaced first, then the security attributes are copied in depth, so the
// caller's structure and descriptor need not outlive the call. If memory runs out, the result is
// FALSE, the new plain values stay and no security attributes are stored.
BOOL CFileAccessPredicateGeneric::SetOpenParameters(const OpenParameters *parameters) {
  if (parameters == nullptr) {
    flagsAndAttributes = 0;
    shareMode = 0;
    creationDisposition = OPEN_EXISTING;
    desiredAccess = GENERIC_READ;
    templateFile = nullptr;
    ReleaseSecurityAttributes();
    return TRUE;
  }
  desiredAccess = parameters->desiredAccess;
  shareMode = parameters->shareMode;
  creationDisposition = parameters->creationDisposition;
  flagsAndAttributes = parameters->flagsAndAttributes;
  templateFile = parameters->templateFile;
  ReleaseSecurityAttributes();
  const SECURITY_ATTRIBUTES *given = parameters->securityAttributes;
  if (given == nullptr) return TRUE;
  auto *copy = new (std::nothrow) SECURITY_ATTRIBUTES();
  if (copy == nullptr) return FALSE;
  copy->nLength = given->nLength;
  copy->bInheritHandle = given->bInheritHandle;
  copy->lpSecurityDescriptor = nullptr;
  if (given->lpSecurityDescriptor != nullptr) {
    SIZE_T size = SecurityDescriptorSize(given->lpSecurityDescriptor);
    BYTE *descriptor = new (std::nothrow) BYTE[size];
    if (descriptor == nullptr) {
      delete copy;
      return FALSE;
    }
    memcpy(descriptor, given->lpSecurityDescriptor, size);
    copy->lpSecurityDescriptor = descriptor;
  }
  // Stored only once complete, so a failed allocation above leaves the pointer null.
  securityAttributes = copy;
  return TRUE;
}

// The mask drops the top bit, which is GENERIC_READ. GENERIC_READ alone leaves 0 and counts as
// read-only; with GENERIC_WRITE, 0xC0000000 leaves 0x40000000 and does not.
BOOL CFileAccessPredicateGeneric::IsReadOnly() { return (desiredAccess & 0x7FFFFFFFu) == 0; }

BOOL CFileAccessPredicateGeneric::CheckLargeFileSupport(const CHeapString &path, BOOL enable) {
  if (!enable || path.IsEmpty()) {
    largeFileAccess = FALSE;
    return FALSE;
  }
  BOOL answer = FALSE;
  UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  char root[kPathBufferSize + 1];
  if (GetVolumeRootPath(path.Text(), root, sizeof root)) {
    DWORD maximumComponentLength = 0;
    DWORD fileSystemFlags = 0;
    char fileSystemName[MAX_PATH + 1] = {};
    GetVolumeInformationA(root, nullptr, 0, nullptr, &maximumComponentLength, &fileSystemFlags,
                          fileSystemName, MAX_PATH);
    fileSystemName[MAX_PATH] = '\0';
    if (fileSystemName[0] != '\0') answer = IsLargeFileSystemName(fileSystemName) ? TRUE : FALSE;
  }
  SetErrorMode(previousMode);
  largeFileAccess = answer;
  return answer;
}

// The security attributes in the result point to this object's own copy, so they are valid only
// until the next SetOpenParameters or the object's destruction.
OpenParameters CFileAccessPredicateGeneric::StoredParameters() const {
  return {desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes,
          templateFile};
}
