#include "platform/posix/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kept_registry.h"
#include "platform/posix/errors.h"
#include "platform/posix/registry_encoding.h"
#include "platform/posix/registry_index.h"
#include "platform/posix/registry_text.h"

namespace posix {

namespace {

// Begins with a slash because it is appended directly to a directory name.
const char kStoreFileTail[] = "/vantrel/registry.reg";

// Owns one descriptor and closes it on every return path. It cannot be copied, since two owners
// would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int value = -1) : fd(value) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return fd; }
  // Forgetting the number keeps the destructor from closing it again. The result lets a writer
  // notice an error reported at close; with nothing open it is 0.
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

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". Both "/" and "." give themselves, which is
// what ends the upward walks in CheckWritable and MakeDirectories.
std::string DirectoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link names, so that the rename replaces that file and
// not the link.
std::string ResolvedStorePath(const std::string &path) {
  // lstat looks at the link itself, where stat would follow it. Links among the parent directories
  // need no resolving, because rename follows those.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// A store's file as last read: its text indexed, its form, and what it was
// (device, inode, size, change times) so that an unchanged file is not read
// again. A large store's first call reads it once; the calls after it cost
// what their keys cost.
struct StoreSnapshot {
  DWORD code = ERROR_SUCCESS;  // ERROR_REGISTRY_CORRUPT for a damaged file
  RegistryTextIndex index;
  RegistryFileForm form;
  struct stat identity {};
};
using Snapshot = std::shared_ptr<const StoreSnapshot>;

// Files smaller than this are read again on every call: reading them costs
// little, and a file rewritten in place within the clock's tick keeps its
// times.
constexpr off_t kCachedStoreBytes = 1 << 20;

bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::mutex &SnapshotMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Snapshot> &Snapshots() {
  static std::map<std::string, Snapshot> snapshots;
  return snapshots;
}

DWORD ReadAll(int fd, std::string *bytes) {
  char buffer[65536];
  while (true) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return StoreErrorFromErrno(errno);
    }
    if (got == 0) return ERROR_SUCCESS;
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

Snapshot MakeSnapshot(std::string bytes, const char *rootName, const struct stat &identity) {
  auto snapshot = std::make_shared<StoreSnapshot>();
  snapshot->identity = identity;
  std::string text;
  int errorLine = 0;
  if (!DecodeRegistryFile(std::move(bytes), &text, &snapshot->form) ||
      !snapshot->index.Build(std::move(text), rootName, &errorLine)) {
    snapshot->code = ERROR_REGISTRY_CORRUPT;
  }
  return snapshot;
}

// The store's file as it is now: from the last read when unchanged. A
// missing file is an empty store.
DWORD ReadSnapshot(const std::string &path, const char *rootName, Snapshot *out) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno != ENOENT) return StoreErrorFromErrno(errno);
    *out = MakeSnapshot(std::string(), rootName, {});
    return ERROR_SUCCESS;
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) return StoreErrorFromErrno(errno);
  if (!S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (info.st_size >= kCachedStoreBytes) {
    std::lock_guard<std::mutex> guard(SnapshotMutex());
    auto found = Snapshots().find(path);
    if (found != Snapshots().end() && SameFile(found->second->identity, info)) {
      *out = found->second;
      return ERROR_SUCCESS;
    }
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  DWORD code = ReadAll(fd.Get(), &bytes);
  if (code != ERROR_SUCCESS) return code;
  *out = MakeSnapshot(std::move(bytes), rootName, info);
  if (info.st_size >= kCachedStoreBytes) {
    std::lock_guard<std::mutex> guard(SnapshotMutex());
    // One large store per name is enough: the two stores, moved or not.
    if (Snapshots().size() >= 4) Snapshots().clear();
    Snapshots()[path] = *out;
  }
  return ERROR_SUCCESS;
}

// The keys at `path` of a snapshot into `root` (all of them for the root).
DWORD LoadSnapshot(const StoreSnapshot &snapshot, const std::vector<std::string> &path, RegistryKeyNode &root) {
  if (snapshot.code != ERROR_SUCCESS) return snapshot.code;
  int errorLine = 0;
  return snapshot.index.Load(path, root, &errorLine) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// AT_EACCESS tests the effective user and group, which are the ids that decide the later open and
// rename.
bool Writable(const std::string &path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

DWORD CheckWritable(const std::string &target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || !Writable(target, W_OK)) return ERROR_ACCESS_DENIED;
    // Write access to the file is not enough: the temporary file and the rename need a writable,
    // searchable directory.
    return Writable(DirectoryOf(target), W_OK | X_OK) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  // The deepest existing directory must let us make the rest.
  std::string directory = DirectoryOf(target);
  // With /etc/vantrel absent, the walk for /etc/vantrel/registry.reg stops at /etc, and that
  // directory's rights decide the answer.
  while (stat(directory.c_str(), &info) != 0) {
    if (directory == "/" || directory == ".") return ERROR_PATH_NOT_FOUND;
    directory = DirectoryOf(directory);
  }
  if (!S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return Writable(directory, W_OK | X_OK) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Makes missing parents first by recursion, giving each new directory `mode` less the umask.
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
  // EEXIST is accepted because another process may create the directory between the stat and the
  // mkdir.
  if (mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return StoreErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// write may take fewer bytes than asked, so `done` tracks the progress and the rest is offered
// again.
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
  // Placed beside the target so that both are on one filesystem, as an atomic rename requires.
  // mkostemp overwrites the X characters in place with the chosen name.
  std::string temporary = target + ".XXXXXX";
  FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) return StoreErrorFromErrno(errno);
  DWORD code = ERROR_SUCCESS;
  // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly; fchmod is not
  // subject to the umask.
  if (fchmod(fd.Get(), mode) != 0) code = StoreErrorFromErrno(errno);
  if (code == ERROR_SUCCESS) code = WriteAll(fd.Get(), text);
  if (code == ERROR_SUCCESS && fsync(fd.Get()) != 0) code = StoreErrorFromErrno(errno);
  // Close runs even after an earlier failure, but its error is recorded only if there was none
  // before, so the first cause is reported.
  if (fd.Close() != 0 && code == ERROR_SUCCESS) code = StoreErrorFromErrno(errno);
  if (code == ERROR_SUCCESS && rename(temporary.c_str(), target.c_str()) != 0) {
    code = StoreErrorFromErrno(errno);
  }
  if (code != ERROR_SUCCESS) {
    unlink(temporary.c_str());
    return code;
  }
  FileDescriptor directory(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place here, so a failed directory sync does not turn the update
  // into an error.
  if (directory.Get() >= 0) fsync(directory.Get());
  return ERROR_SUCCESS;
}

// A function-local static is constructed once, on first use, even with several threads. Both
// stores share this mutex.
std::mutex &UpdateMutex() {
  static std::mutex mutex;
  return mutex;
}

// A store while it is kept in memory (KeepRegistryInMemory): its file as
// read on first use, and, once a call changed it, the whole store as a tree
// that the calls after it read and change.
struct KeptStore {
  Snapshot file;
  std::unique_ptr<RegistryKeyNode> changed;
};

// Guarded by UpdateMutex.
struct MemoryStores {
  bool kept = false;
  KeptStore store[2];
};

MemoryStores &Memory() {
  static MemoryStores stores;
  return stores;
}

// The kept `store`, its file read the first time.
DWORD Kept(RegistryStore store, KeptStore **kept) {
  KeptStore &slot = Memory().store[store == RegistryStore::kUser ? 0 : 1];
  if (!slot.file) {
    Snapshot read;
    DWORD code = ReadSnapshot(RegistryStorePath(store), RegistryStoreRootName(store), &read);
    if (code != ERROR_SUCCESS) return code;
    slot.file = read;
  }
  *kept = &slot;
  return ERROR_SUCCESS;
}

DWORD LoadKept(const KeptStore &kept, const std::vector<std::string> &path, RegistryKeyNode &root) {
  if (!kept.changed) return LoadSnapshot(*kept.file, path, root);
  CopyRegistryKeys(*kept.changed, path, root);
  return ERROR_SUCCESS;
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
  // A relative XDG_CONFIG_HOME is skipped, so the store does not depend on the current directory.
  // With "/a" the result is /a/vantrel/registry.reg.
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
  // An empty path means no home directory was found; the load, check and update functions turn it
  // into ERROR_PATH_NOT_FOUND.
  return std::string();
}

const char *RegistryStoreRootName(RegistryStore store) {
  return store == RegistryStore::kMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

DWORD LoadRegistryKey(RegistryStore store, const std::vector<std::string> &path, RegistryKeyNode &root) {
  {
    std::lock_guard<std::mutex> guard(UpdateMutex());
    if (Memory().kept) {
      KeptStore *kept = nullptr;
      DWORD code = Kept(store, &kept);
      return code == ERROR_SUCCESS ? LoadKept(*kept, path, root) : code;
    }
  }
  Snapshot snapshot;
  DWORD code = ReadSnapshot(RegistryStorePath(store), RegistryStoreRootName(store), &snapshot);
  return code == ERROR_SUCCESS ? LoadSnapshot(*snapshot, path, root) : code;
}

DWORD LoadRegistryStore(RegistryStore store, RegistryKeyNode &root) { return LoadRegistryKey(store, {}, root); }

DWORD CheckRegistryStoreWritable(RegistryStore store) {
  std::string path = RegistryStorePath(store);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  return CheckWritable(ResolvedStorePath(path));
}

DWORD UpdateRegistryStore(RegistryStore store, const std::vector<std::string> &scope,
                          const std::function<DWORD(RegistryKeyNode &root, bool *changed)> &change) {
  std::string path = RegistryStorePath(store);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  bool user = store == RegistryStore::kUser;
  // Threads of this process queue here; processes queue on the flock.
  std::lock_guard<std::mutex> guard(UpdateMutex());
  bool changed = false;
  if (Memory().kept) {
    KeptStore *kept = nullptr;
    DWORD code = Kept(store, &kept);
    if (code != ERROR_SUCCESS) return code;
    if (!kept->changed) {
      RegistryKeyNode keys;
      code = LoadSnapshot(*kept->file, scope, keys);
      if (code == ERROR_SUCCESS) code = change(keys, &changed);
      if (code != ERROR_SUCCESS || !changed) return code;
      auto whole = std::make_unique<RegistryKeyNode>();
      code = LoadSnapshot(*kept->file, {}, *whole);
      if (code != ERROR_SUCCESS) return code;
      kept->changed = std::move(whole);
    }
    return change(*kept->changed, &changed);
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
  Snapshot snapshot;
  code = ReadSnapshot(target, RegistryStoreRootName(store), &snapshot);
  if (code != ERROR_SUCCESS) return code;
  {
    RegistryKeyNode keys;
    code = LoadSnapshot(*snapshot, scope, keys);
    if (code == ERROR_SUCCESS) code = change(keys, &changed);
    if (code != ERROR_SUCCESS || !changed) return code;
  }
  RegistryKeyNode root;
  code = LoadSnapshot(*snapshot, {}, root);
  if (code == ERROR_SUCCESS) code = change(root, &changed);
  if (code != ERROR_SUCCESS || !changed) return code;
  // Written back in the encoding and line ends it came in.
  return ReplaceStoreFile(target, EncodeRegistryFile(FormatRegistryText(root, RegistryStoreRootName(store)),
                                                     snapshot->form),
                          fileMode);
}

}  // namespace posix

void KeepRegistryInMemory() {
  std::lock_guard<std::mutex> guard(posix::UpdateMutex());
  posix::Memory().kept = true;
}
