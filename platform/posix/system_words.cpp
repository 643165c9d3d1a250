#include "platform/system_words.h"

#include <cerrno>
#include <cstring>

#include "platform/win32_result.h"

namespace {

// The high word of a storage failure (STG_E_...).
constexpr DWORD kStorageFailureHighWord = 0x80030000u;

// The names of the errno values the platform layer maps or remembers.
const char *ErrnoName(int err) {
  switch (err) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EINTR: return "EINTR";
    case EIO: return "EIO";
    case ENXIO: return "ENXIO";
    case EBADF: return "EBADF";
    case EAGAIN: return "EAGAIN";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EBUSY: return "EBUSY";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENODEV: return "ENODEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENFILE: return "ENFILE";
    case EMFILE: return "EMFILE";
    case ETXTBSY: return "ETXTBSY";
    case EFBIG: return "EFBIG";
    case ENOSPC: return "ENOSPC";
    case ESPIPE: return "ESPIPE";
    case EROFS: return "EROFS";
    case EMLINK: return "EMLINK";
    case EPIPE: return "EPIPE";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ENOLCK: return "ENOLCK";
    case ENOSYS: return "ENOSYS";
    case ENOTEMPTY: return "ENOTEMPTY";
    case ELOOP: return "ELOOP";
    case EOVERFLOW: return "EOVERFLOW";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case EDQUOT: return "EDQUOT";
    case ESTALE: return "ESTALE";
    default: return nullptr;
  }
}

// The Win32 code a failure stands for; 0 when it is neither kind.
DWORD Win32CodeBehind(HRESULT result) {
  if (IsWin32Failure(result)) return Win32CodeOf(result);
  if ((static_cast<DWORD>(result) & 0xFFFF0000u) == kStorageFailureHighWord) return Win32CodeOf(result);
  return 0;
}

}  // namespace

bool SystemWordsOf(HRESULT result, SystemWords &words) {
  DWORD code = Win32CodeBehind(result);
  if (code == 0) return false;
  // The errno is known only on the thread whose call failed; a code that
  // came from elsewhere is worded by its condition.
  int err = GetLastError() == code ? LastErrorErrno() : 0;
  if (err == 0) err = ErrnoOfWin32Error(code);
  if (err == 0) return false;
  const char *name = ErrnoName(err);
  words.name = name != nullptr ? name : "errno " + std::to_string(err);
  words.text = std::strerror(err);
  return true;
}
