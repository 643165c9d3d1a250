#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/kept_registry.h"
#include "platform/posix/errors.h"
#include "platform/posix/registry_text.h"

namespace posix {

namespace {

const char kStoreFileTail[] = "/vantrel/registry.reg";

class FileDescriptor {
 public:
  explicit FileDescriptor(int value = -1) : fd(value) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return fd; }
  int Close() {
    int result = 0;
    if (fd >= 0) result = ::close(fd);
    fd = -1;
    return result;
  }

 private:
  int fd;
};

// A store that cannot be written is denied, as the machine-wide hive is
// for an ordinary user on Windows.
DWORD StoreErrorFromErrno(int err) {
  if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
  return Win32ErrorFromErrno(err, true);
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link names, so that the rename replaces that file and
// not the link.
std::string ResolvedStorePath(const std::string &path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

DWORD ReadStoreFile(const std::string &path, std::string *text, bool *missing) {
  *missing = false;
  text->clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return ERROR_SUCCESS;
    }
    return StoreErrorFromErrno(errno);
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) return StoreErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  char buffer[16384];
  while (true) {
    ssize_t got = read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return StoreErrorFromErrno(errno);
    }
    if (got == 0) return ERROR_SUCCESS;
    text->append(buffer, static_cast<size_t>(got));
  }
}

DWORD LoadStoreFile(const std::string &path, const char *rootName, RegistryKeyNode &root) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  std::string text;
  bool missing = false;
  DWORD code = ReadStoreFile(path, &text, &missing);
  if (code != ERROR_SUCCESS || missing) return code;
  int errorLine = 0;
  if (!ParseRegistryText(text, rootName, root, &errorLine)) return ERROR_REGISTRY_CORRUPT;
  return ERROR_SUCCESS;
}

bool Writable(const std::string &path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

DWORD CheckWritable(const std::string &target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !Writable(target, W_OK)) return ERROR_ACCESS_DENIED;
    return Writable(DirectoryOf(target), W_OK | X_OK) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  // The deepest existing directory must let us make the rest.
  std::string directory = DirectoryOf(target);
  while (stat(directory.c_str(), &info) != 0) {
    if (directory == "/" || directory == ".") return ERROR_PATH_NOT_FOUND;
    directory = DirectoryOf(directory);
  }
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return Writable(directory, W_OK | X_OK) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD MakeDirectories(const std::string &directory, mode_t mode) {
  struct stat info;
  if (stat(directory.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
  }
  std::string parent = DirectoryOf(directory);
  if (parent != directory) {
    DWORD code = MakeDirectories(parent, mode);
    if (code != ERROR_SUCCESS) return code;
  }
  if (mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return StoreErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD WriteAll(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return StoreErrorFromErrno(errno);
    }
    done += static_cast<size_t>(wrote);
  }
  return ERROR_SUCCESS;
}

// Temporary file, fsync, rename, fsync of the directory.
DWORD ReplaceStoreFile(const std::string &target, const std::string &text, mode_t newMode) {
  struct stat info;
  mode_t mode = stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : newMode;
  std::string temporary = target + ".XXXXXX";
  FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) return StoreErrorFromErrno(errno);
  DWORD code = ERROR_SUCCESS;
  if (fchmod(fd.Get(), mode) != 0) code = StoreErrorFromErrno(errno);
  if (code == ERROR_SUCCESS) code = WriteAll(fd.Get(), text);
  if (code == ERROR_SUCCESS && fsync(fd.Get()) != 0) code = StoreErrorFromErrno(errno);
  if (fd.Close() != 0 && code == ERROR_SUCCESS) code = StoreErrorFromErrno(errno);
  if (code == ERROR_SUCCESS && rename(temporary.c_str(), target.c_str()) != 0) {
    code = StoreErrorFromErrno(errno);
  }
  if (code != ERROR_SUCCESS) {
    unlink(temporary.c_str());
    return code;
  }
  FileDescriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.Get() >= 0) fsync(directory.Get());
  return ERROR_SUCCESS;
}

std::mutex &UpdateMutex() {
  static std::mutex mutex;
  return mutex;
}

// The stores' text while they are kept in memory (KeepRegistryInMemory),
// each read from its file on first use; guarded by UpdateMutex.
struct MemoryStores {
  bool kept = false;
  std::optional<std::string> text[2];
};

MemoryStores &Memory() {
  static MemoryStores stores;
  return stores;
}

// The kept text of `store`, read from its file the first time.
DWORD KeptStoreText(RegistryStore store, std::string **text) {
  std::optional<std::string> &kept = Memory().text[store == RegistryStore::kUser ? 0 : 1];
  if (!kept) {
    RegistryKeyNode root;
    DWORD code = LoadStoreFile(RegistryStorePath(store), RegistryStoreRootName(store), root);
    if (code != ERROR_SUCCESS) return code;
    kept = FormatRegistryText(root, RegistryStoreRootName(store));
  }
  *text = &*kept;
  return ERROR_SUCCESS;
}

DWORD ParseKept(RegistryStore store, const std::string &text, RegistryKeyNode &root) {
  int errorLine = 0;
  return ParseRegistryText(text, RegistryStoreRootName(store), root, &errorLine) ? ERROR_SUCCESS
                                                                               : ERROR_REGISTRY_CORRUPT;
}

}  // namespace

std::string RegistryStorePath(RegistryStore store) {
  if (store == RegistryStore::kMachine) {
    const char *moved = getenv("TAVWRITE_MACHINE_REGISTRY");
    if (moved != nullptr && moved[0] != '\0') return moved;
    return std::string("/etc") + kStoreFileTail;
  }
  const char *moved = getenv("TAVWRITE_USER_REGISTRY");
  if (moved != nullptr && moved[0] != '\0') return moved;
  const char *config = getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config + std::string(kStoreFileTail);
  const char *home = getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home + std::string("/.config") + kStoreFileTail;
  struct passwd entry;
  struct passwd *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir + std::string("/.config") + kStoreFileTail;
  }
  return std::string();
}

const char *RegistryStoreRootName(RegistryStore store) {
  return store == RegistryStore::kMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

DWORD LoadRegistryStore(RegistryStore store, RegistryKeyNode &root) {
  {
    std::lock_guard<std::mutex> guard(UpdateMutex());
    if (Memory().kept) {
      std::string *text = nullptr;
      DWORD code = KeptStoreText(store, &text);
      return code == ERROR_SUCCESS ? ParseKept(store, *text, root) : code;
    }
  }
  return LoadStoreFile(RegistryStorePath(store), RegistryStoreRootName(store), root);
}

DWORD CheckRegistryStoreWritable(RegistryStore store) {
  std::string path = RegistryStorePath(store);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  return CheckWritable(ResolvedStorePath(path));
}

DWORD UpdateRegistryStore(RegistryStore store,
                          const std::function<DWORD(RegistryKeyNode &root, bool *changed)> &change) {
  std::string path = RegistryStorePath(store);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  bool user = store == RegistryStore::kUser;
  // Threads of this process queue here; processes queue on the flock.
  std::lock_guard<std::mutex> guard(UpdateMutex());
  if (Memory().kept) {
    std::string *text = nullptr;
    DWORD code = KeptStoreText(store, &text);
    RegistryKeyNode root;
    if (code == ERROR_SUCCESS) code = ParseKept(store, *text, root);
    bool changed = false;
    if (code == ERROR_SUCCESS) code = change(root, &changed);
    if (code == ERROR_SUCCESS && changed) *text = FormatRegistryText(root, RegistryStoreRootName(store));
    return code;
  }
  std::string target = ResolvedStorePath(path);
  DWORD code = CheckWritable(target);
  if (code != ERROR_SUCCESS) return code;
  code = MakeDirectories(DirectoryOf(target), user ? 0700 : 0755);
  if (code != ERROR_SUCCESS) return code;
  mode_t fileMode = user ? 0600 : 0644;
  FileDescriptor lock(open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, fileMode));
  if (lock.Get() < 0) return StoreErrorFromErrno(errno);
  while (flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return StoreErrorFromErrno(errno);
  }
  // Read again under the lock: another process may have changed the store
  // since the caller looked.
  RegistryKeyNode root;
  code = LoadStoreFile(target, RegistryStoreRootName(store), root);
  if (code != ERROR_SUCCESS) return code;
  bool changed = false;
  code = change(root, &changed);
  if (code != ERROR_SUCCESS || !changed) return code;
  return ReplaceStoreFile(target, FormatRegistryText(root, RegistryStoreRootName(store)),
                          fileMode);
}

}  // namespace posix

void KeepRegistryInMemory() {
  std::lock_guard<std::mutex> guard(posix::UpdateMutex());
  posix::Memory().kept = true;
}
