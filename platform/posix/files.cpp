#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <mutex>
#include <system_error>

#include "platform/posix/errors.h"
#include "platform/posix/handle.h"
#include "platform/posix/mounts.h"
#include "platform/write_out.h"

namespace posix {
namespace {

struct FileObject : KernelObject {
  int fd;
  bool canRead;
  bool canWrite;
  // A pipe, terminal or socket: a read answers what is there, as Windows'
  // ReadFile does on a pipe, and a signal ends a blocked read.
  bool stream;
  // A standard descriptor lent to the handle: it stays open, and what it
  // refers to may change under it (dup2), so it is looked at on every read.
  bool lent = false;
  FileObject(int descriptor, bool read, bool write, bool isStream)
      : KernelObject(HandleKind::File), fd(descriptor), canRead(read), canWrite(write),
        stream(isStream) {}
  ~FileObject() override {
    if (fd >= 0 && !lent) close(fd);
  }
};

bool IsStream(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

std::shared_ptr<FileObject> FileOf(HANDLE handle) {
  return std::static_pointer_cast<FileObject>(ObjectOf(handle, HandleKind::File));
}

HANDLE NewFileHandle(int fd, bool read, bool write, bool lent = false) {
  try {
    auto object = std::make_shared<FileObject>(fd, read, write, IsStream(fd));
    object->lent = lent;
    return NewHandle(std::move(object));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void SetErrorFromErrno(int err, bool isPath = false) {
  SetLastErrorOfErrno(Win32ErrorFromErrno(err, isPath), err);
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

// The share mode across open files, processes included. Every open of a file
// holds shared open-file-description locks on marker bytes far beyond any
// data: one for each access it has (read, write) and one for each access it
// denies to others (the share mode lacks FILE_SHARE_READ or _WRITE). An open
// conflicts, as on Windows, when it asks for an access that an existing open
// denies, or denies an access that an existing open has. The check and the
// taking of the markers happen under an exclusive flock of the file, so two
// opens never both pass. A file system without these locks shares freely.
constexpr off_t kMarkerBase = LLONG_MAX - 16;
enum Marker { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kMarkerCount };

enum class ShareOutcome { kShared, kViolation, kUnsupported };

bool Unsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

// Whether another open file holds `marker`; -1 with errno when it cannot be told.
int MarkerHeld(int fd, Marker marker) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kMarkerBase + marker;
  probe.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return -1;
  return probe.l_type != F_UNLCK ? 1 : 0;
}

bool HoldMarker(int fd, Marker marker) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

ShareOutcome ApplyShareMode(int fd, bool read, bool write, DWORD shareMode) {
  bool wanted[kMarkerCount] = {read, write, (shareMode & FILE_SHARE_READ) == 0,
                               (shareMode & FILE_SHARE_WRITE) == 0};
  // Each marker of ours conflicts with its counterpart held by others.
  const Marker counterpart[kMarkerCount] = {kDeniesRead, kDeniesWrite, kHasRead, kHasWrite};
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Unsupported(errno) ? ShareOutcome::kUnsupported : ShareOutcome::kShared;
  }
  ShareOutcome outcome = ShareOutcome::kShared;
  for (int m = 0; m < kMarkerCount && outcome == ShareOutcome::kShared; ++m) {
    if (!wanted[m]) continue;
    int held = MarkerHeld(fd, counterpart[m]);
    if (held < 0) outcome = ShareOutcome::kUnsupported;
    if (held > 0) outcome = ShareOutcome::kViolation;
  }
  for (int m = 0; m < kMarkerCount && outcome == ShareOutcome::kShared; ++m) {
    if (wanted[m] && !HoldMarker(fd, static_cast<Marker>(m))) outcome = ShareOutcome::kUnsupported;
  }
  flock(fd, LOCK_UN);
  return outcome;
}

}  // namespace
}  // namespace posix

using posix::FileOf;

namespace {

// What an open asks for, from CreateFileA's arguments.
struct OpenRequest {
  bool wantRead;
  bool wantWrite;
  bool truncate;
  int flags;  // open(2) flags without the access mode
};

// The open(2) flags of a creation disposition; false (ERROR_INVALID_PARAMETER)
// for an unknown one, or TRUNCATE_EXISTING without write access.
bool ReadDisposition(DWORD creationDisposition, OpenRequest &request) {
  request.truncate = false;
  request.flags = O_CLOEXEC;
  switch (creationDisposition) {
    case CREATE_NEW: request.flags |= O_CREAT | O_EXCL; return true;
    case CREATE_ALWAYS: request.flags |= O_CREAT; request.truncate = true; return true;
    case OPEN_EXISTING: return true;
    case OPEN_ALWAYS: request.flags |= O_CREAT; return true;
    case TRUNCATE_EXISTING:
      if (!request.wantWrite) break;
      request.truncate = true;
      return true;
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Opens the descriptor; -1 with the last error set as Windows reports it.
int OpenDescriptor(LPCSTR name, const OpenRequest &request, bool directory, mode_t mode) {
  // A writer opens for reading too where it may, so that it can hold the
  // share-mode markers; reads stay refused on a handle without read access.
  int fd = -1;
  if (request.wantWrite && !directory) {
    fd = open(name, request.flags | O_RDWR, mode);
    if (fd < 0 && errno == EACCES && !request.wantRead) fd = open(name, request.flags | O_WRONLY, mode);
  } else {
    fd = open(name, request.flags | (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY), mode);
  }
  if (fd >= 0) return fd;
  int err = errno;
  if (err == EEXIST) {
    SetLastErrorOfErrno(ERROR_FILE_EXISTS, err);
  } else if (err == ENOENT) {
    SetLastErrorOfErrno(posix::ParentExists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, err);
  } else {
    posix::SetErrorFromErrno(err, true);
  }
  return -1;
}

// Holds the share mode on a regular file and truncates it when asked; false
// (descriptor closed, last error set) when either fails.
bool ShareAndTruncate(int fd, const OpenRequest &request, DWORD shareMode) {
  struct stat opened;
  bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  if (regular && posix::ApplyShareMode(fd, request.wantRead, request.wantWrite, shareMode) ==
                     posix::ShareOutcome::kViolation) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  // Truncated only once the share mode allows it, so that a refused open
  // leaves another's file whole.
  if (request.truncate && regular && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    posix::SetErrorFromErrno(err);
    return false;
  }
  return true;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  (void)securityAttributes;
  (void)templateFile;
  if (name == nullptr || name[0] == '\0') {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  OpenRequest request{};
  request.wantRead = (desiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  request.wantWrite = (desiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  if (!ReadDisposition(creationDisposition, request)) return INVALID_HANDLE_VALUE;
  struct stat before;
  bool existed = stat(name, &before) == 0;
  bool directory = existed && S_ISDIR(before.st_mode);
  if (directory && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    // Windows refuses a directory as a file; the open would fail with EISDIR.
    SetLastErrorOfErrno(ERROR_ACCESS_DENIED, EISDIR);
    return INVALID_HANDLE_VALUE;
  }
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // An open that empties a file never follows a final symbolic link: the
  // volumes of a set are written in its directory, never at a link's
  // target. CREATE_ALWAYS replaces the link itself; TRUNCATE_EXISTING
  // refuses it.
  if (creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) {
    struct stat link;
    if (creationDisposition == CREATE_ALWAYS && lstat(name, &link) == 0 && S_ISLNK(link.st_mode) &&
        unlink(name) != 0) {
      posix::SetErrorFromErrno(errno, true);
      return INVALID_HANDLE_VALUE;
    }
    request.flags |= O_NOFOLLOW;
  }
  int fd = OpenDescriptor(name, request, directory, mode);
  if (fd < 0 || !ShareAndTruncate(fd, request, shareMode)) return INVALID_HANDLE_VALUE;
#ifdef POSIX_FADV_SEQUENTIAL
  if ((flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) != 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  HANDLE handle = posix::NewFileHandle(fd, request.wantRead, request.wantWrite);
  if (handle == nullptr) {
    close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  // As Windows does, a successful open of an existing file by OPEN_ALWAYS or
  // CREATE_ALWAYS says so in the last error; otherwise the error is cleared.
  bool reportExisting =
      existed && (creationDisposition == OPEN_ALWAYS || creationDisposition == CREATE_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, LPOVERLAPPED overlapped) {
  (void)overlapped;
  if (read != nullptr) *read = 0;
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (buffer == nullptr && length != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (object->lent) object->stream = posix::IsStream(object->fd);
  DWORD total = 0;
  auto *bytes = static_cast<unsigned char *>(buffer);
  while (total < length) {
    ssize_t n = ::read(object->fd, bytes + total, length - total);
    if (n < 0) {
      // A signal ends a blocked read of a pipe or terminal, as a cancelled
      // read ends on Windows; a disk read goes on.
      if (errno == EINTR && !object->stream) continue;
      if (errno == EINTR && total > 0) break;
      if (errno == EINTR) {
        if (read != nullptr) *read = 0;
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
      }
      int err = errno;
      if (read != nullptr) *read = total;
      if (err == EBADF) {
        SetLastError(ERROR_ACCESS_DENIED);
      } else {
        SetLastErrorOfErrno(err == EIO ? ERROR_READ_FAULT : Win32ErrorFromErrno(err), err);
      }
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
    if (object->stream) break;  // what the pipe had
  }
  if (read != nullptr) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, LPDWORD written,
               LPOVERLAPPED overlapped) {
  (void)overlapped;
  if (written != nullptr) *written = 0;
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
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
      if (err == EBADF) {
        SetLastError(ERROR_ACCESS_DENIED);
      } else {
        SetLastErrorOfErrno(Win32ErrorFromErrno(err), err);
      }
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
    posix::SetErrorFromErrno(errno);
    return false;
  }
  LONGLONG target;
  if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  off_t result = lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (result < 0) {
    if (errno == EINVAL) {
      SetLastError(ERROR_NEGATIVE_SEEK);
    } else {
      posix::SetErrorFromErrno(errno);
    }
    return false;
  }
  *newPosition = result;
  return true;
}

}  // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD origin) {
  std::shared_ptr<posix::FileObject> object = FileOf(file);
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
  std::shared_ptr<posix::FileObject> object = FileOf(file);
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
  std::shared_ptr<posix::FileObject> object = FileOf(file);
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
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) {
    int err = errno;
    // On a writable file, EINVAL means a length past the file system's limit.
    if (err == EINVAL) {
      SetLastError(ERROR_FILE_TOO_LARGE);
    } else {
      posix::SetErrorFromErrno(err);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  std::shared_ptr<posix::KernelObject> kernel = posix::ReleaseHandle(object);
  if (kernel == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (kernel->kind != posix::HandleKind::File || kernel.use_count() > 1) return TRUE;
  // The last user: close here, so that a deferred write error is reported.
  auto *file = static_cast<posix::FileObject *>(kernel.get());
  if (file->lent) return TRUE;
  int result = close(file->fd);
  file->fd = -1;
  // close() always releases the descriptor; the handle is gone either way.
  if (result != 0 && errno != EINTR) {
    posix::SetErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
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
      SetLastErrorOfErrno(posix::ParentExists(name) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, err);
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
    SetLastErrorOfErrno(err == EEXIST ? ERROR_ALREADY_EXISTS : Win32ErrorFromErrno(err, true), err);
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  struct stat st;
  if (name == nullptr || stat(name, &st) != 0) {
    if (name == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else {
      posix::SetErrorFromErrno(errno, true);
    }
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

BOOL StartWriteOut(HANDLE file) {
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(object->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
  int fd;
  switch (which) {
    case STD_INPUT_HANDLE: fd = STDIN_FILENO; break;
    case STD_OUTPUT_HANDLE: fd = STDOUT_FILENO; break;
    case STD_ERROR_HANDLE: fd = STDERR_FILENO; break;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
  }
  // One handle per standard descriptor, made on first use; it lends the
  // descriptor, which stays open when the handle is closed.
  static std::mutex made;
  static HANDLE handles[3] = {nullptr, nullptr, nullptr};
  std::lock_guard<std::mutex> hold(made);
  if (handles[fd] == nullptr || !posix::ObjectOf(handles[fd], posix::HandleKind::File)) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
    }
    int access = flags & O_ACCMODE;
    HANDLE handle = posix::NewFileHandle(fd, access != O_WRONLY, access != O_RDONLY, true);
    if (handle == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return INVALID_HANDLE_VALUE;
    }
    handles[fd] = handle;
  }
  return handles[fd];
}

DWORD GetFileType(HANDLE file) {
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  struct stat st;
  if (object == nullptr || fstat(object->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  std::shared_ptr<posix::FileObject> object = FileOf(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat st;
  if (size == nullptr || fstat(object->fd, &st) != 0) {
    if (size == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
    } else {
      posix::SetErrorFromErrno(errno);
    }
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) {
    posix::SetErrorFromErrno(error.value(), true);
    return 0;
  }
  std::string full = absolute.lexically_normal().string();
  // As Windows answers: the length with the terminator when it does not fit.
  if (buffer == nullptr || full.size() + 1 > size) return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart != nullptr) {
    char *slash = std::strrchr(buffer, '/');
    *filePart = slash != nullptr && slash[1] != '\0' ? slash + 1 : nullptr;
  }
  return static_cast<DWORD>(full.size());
}
