#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/mounts.h"

namespace posix {

KernelObject *ObjectOf(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto *object = static_cast<KernelObject *>(handle);
  return object->kind == kind ? object : nullptr;
}

namespace {

struct FileObject : KernelObject {
  int fd;
  // Bytes written since write-out was last started (see StartWriteOut).
  uint64_t notStarted = 0;
  explicit FileObject(int descriptor) : KernelObject(HandleKind::File), fd(descriptor) {}
};

// Written bytes after which the system is asked to start writing them out.
constexpr uint64_t kWriteOutStep = 8u << 20;

// A recording writes for a long time and flushes at its end. Starting the
// write-out of each few megabytes as they are written keeps the disk busy
// meanwhile, so the flush at the end has little left to wait for (as the
// Windows cache manager's lazy writer does). It does not wait; a system or
// file that cannot do it is simply left to its own write-back.
void StartWriteOut(FileObject *object, DWORD written) {
  object->notStarted += written;
  if (object->notStarted < kWriteOutStep) return;
  object->notStarted = 0;
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(object->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

FileObject *FileOf(HANDLE handle) {
  return static_cast<FileObject *>(ObjectOf(handle, HandleKind::File));
}

void SetErrorFromErrno(int err, bool isPath = false) {
  SetLastError(Win32ErrorFromErrno(err, isPath));
}

// ENOENT on open means a missing file, or a missing directory on the way.
bool ParentExists(const char *name) {
  std::string path(name);
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace
}  // namespace posix

using posix::FileOf;

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  (void)shareMode;
  (void)securityAttributes;
  (void)templateFile;
  if (name == nullptr || name[0] == '\0') {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool wantWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  int flags = O_CLOEXEC;
  if (wantRead && wantWrite) {
    flags |= O_RDWR;
  } else if (wantWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  struct stat before;
  bool existed = stat(name, &before) == 0;
  if (existed && S_ISDIR(before.st_mode) &&
      (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = open(name, flags, mode);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (err == ENOENT) {
      SetLastError(posix::ParentExists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
      posix::SetErrorFromErrno(err, true);
    }
    return INVALID_HANDLE_VALUE;
  }
  auto *object = new (std::nothrow) posix::FileObject(fd);
  if (object == nullptr) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // As Windows does, a successful open of an existing file by OPEN_ALWAYS or
  // CREATE_ALWAYS says so in the last error; otherwise the error is cleared.
  bool reportExisting =
      existed && (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return object;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped) {
  (void)overlapped;
  if (read != nullptr) *read = 0;
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (buffer == nullptr && length != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  auto *bytes = static_cast<unsigned char *>(buffer);
  while (total < length) {
    ssize_t n = ::read(object->fd, bytes + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (read != nullptr) *read = total;
      SetLastError(err == EIO     ? ERROR_READ_FAULT
                   : err == EBADF ? ERROR_ACCESS_DENIED
                                  : Win32ErrorFromErrno(err));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
               LPOVERLAPPED overlapped) {
  (void)overlapped;
  if (written != nullptr) *written = 0;
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (data == nullptr && length != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A disk file takes the whole write or fails; a short write is carried on
  // until the system reports why it stops (a full disk: ERROR_DISK_FULL),
  // and the bytes already on disk are reported as written.
  DWORD total = 0;
  auto *bytes = static_cast<const unsigned char *>(data);
  while (total < length) {
    ssize_t n = ::write(object->fd, bytes + total, length - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (written != nullptr) *written = total;
      // A valid handle not opened for writing.
      SetLastError(err == EBADF ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(err));
      return FALSE;
    }
    if (n == 0) {
      if (written != nullptr) *written = total;
      SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = total;
  StartWriteOut(object, total);
  return TRUE;
}

namespace {

bool SeekTo(int fd, LONGLONG distance, DWORD origin, LONGLONG *newPosition) {
  int whence;
  switch (origin) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  LONGLONG target;
  if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t result = lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (result < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    return false;
  }
  *newPosition = result;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD origin) {
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  LONGLONG distance;
  if (distanceHigh != nullptr) {
    distance = static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                     static_cast<DWORD>(distanceLow));
  } else {
    distance = distanceLow;
  }
  LONGLONG position = 0;
  if (!SeekTo(object->fd, distance, origin, &position)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh == nullptr && position > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD origin) {
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  LONGLONG position = 0;
  if (!SeekTo(object->fd, distance.QuadPart, origin, &position)) return FALSE;
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fsync(object->fd) != 0 && errno != EINVAL && errno != EROFS) {
    posix::SetErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  posix::FileObject *object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) {
    int err = errno;
    SetLastError(err == EINVAL || err == EBADF ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  if (posix::KernelObject *kernel = posix::ObjectOf(object, posix::HandleKind::File)) {
    auto *file = static_cast<posix::FileObject *>(kernel);
    int result = close(file->fd);
    delete file;
    // close() always releases the descriptor; a deferred write error is
    // reported, as the handle is gone either way.
    if (result != 0 && errno != EINTR) {
      posix::SetErrorFromErrno(errno);
      return FALSE;
    }
    return TRUE;
  }
  if (posix::KernelObject *kernel = posix::ObjectOf(object, posix::HandleKind::Event)) {
    delete kernel;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(name) != 0) {
    int err = errno;
    if (err == ENOENT) {
      SetLastError(posix::ParentExists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
      posix::SetErrorFromErrno(err, true);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES securityAttributes) {
  (void)securityAttributes;
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (mkdir(name, 0777) != 0) {
    int err = errno;
    SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(err, true));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  struct stat st;
  if (name == nullptr || stat(name, &st) != 0) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : Win32ErrorFromErrno(errno, true));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return access(name, W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
  if (volumeName != nullptr && volumeNameSize > 0) volumeName[0] = '\0';
  if (fileSystemName != nullptr && fileSystemNameSize > 0) fileSystemName[0] = '\0';
  posix::MountInfo mount;
  if (root == nullptr || !posix::FindMount(root, &mount)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string name = posix::WindowsFileSystemName(mount.type);
  if (serialNumber != nullptr) *serialNumber = mount.deviceId;
  if (maxComponentLength != nullptr) *maxComponentLength = 255;
  if (fileSystemFlags != nullptr) *fileSystemFlags = 0;
  if (fileSystemName != nullptr && fileSystemNameSize > 0) {
    if (name.size() + 1 > fileSystemNameSize) {
      SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    memcpy(fileSystemName, name.c_str(), name.size() + 1);
  }
  return TRUE;
}

namespace {
std::atomic<UINT> errorMode{0};
}

UINT SetErrorMode(UINT mode) { return errorMode.exchange(mode); }
