// The file-backed store on POSIX: where the files are, what they hold, how
// damage and permissions are answered, and two processes writing at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "platform/kept_registry.h"
#include "platform/posix/registry_file.h"
#include "platform/win32.h"
#include "tests/registry/registry_sandbox.h"
#include "tests/testing/temp_dir.h"
#include "util/registry_key.h"
#include "util/system_queries.h"

using posix::RegistryStore;
using posix::RegistryStorePath;

namespace {

// Three levels deep, so making this key also makes its two parents, each with a section of its own
// in the file.
const char kKey[] = "Software\\Vantrel\\Store";

class RegistryStoreFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on the stores without
  // a sandbox in place.
  void SetUp() override { ASSERT_TRUE(sandbox.Ready()); }

  // Names in the sandbox directory other than the two stores and their locks.
  std::vector<std::string> StrayFiles() const {
    // Shows whether the calls left working files behind, such as a half-finished copy of a store.
    std::vector<std::string> stray;
    DIR *directory = opendir(sandbox.Directory().c_str());
    if (directory == nullptr) return stray;
    while (dirent *entry = readdir(directory)) {
      std::string name = entry->d_name;
      // Lock files stay beside their stores after use, so they count as expected.
      if (name == "." || name == ".." || name == "user.reg" || name == "machine.reg" ||
          name == "user.reg.lock" || name == "machine.reg.lock") {
        continue;
      }
      stray.push_back(name);
    }
    closedir(directory);
    return stray;
  }

  RegistrySandbox sandbox;
};

// Sets and restores one environment variable.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The name is kept as a pointer and must outlive
  // the object, which the literals passed here do; the old value is copied, because setenv may
  // invalidate what getenv returned.
  ScopedEnv(const char *name, const char *value) : name(name) {
    const char *old = getenv(name);
    // Tells a variable that was unset from one that was set to an empty string, so each comes back
    // as it was.
    had = old != nullptr;
    if (had) previous = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (had) {
      setenv(name, previous.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  const char *name;
  std::string previous;
  bool had = false;
};

}  // namespace

TEST_F(RegistryStoreFiles, ChangesAreReadableExportText) {
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "4261412863"), ERROR_SUCCESS);
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "ExtendedAccess", 1), ERROR_SUCCESS);
  // Each parent has its own section, parents first, and the values keep the order in which they
  // were set. The number 1 is written as eight hexadecimal digits.
  EXPECT_EQ(ReadWholeFile(sandbox.UserFile()),
            "Windows Registry Editor Version 5.00\n"
            "\n[HKEY_CURRENT_USER\\Software]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vantrel]\n"
            "\n[HKEY_CURRENT_USER\\Software\\Vantrel\\Store]\n"
            "\"FileBoundary\"=\"4261412863\"\n"
            "\"ExtendedAccess\"=dword:00000001\n");
  struct stat info;
  ASSERT_EQ(stat(sandbox.UserFile().c_str(), &info), 0);
  // A new store can be read and written by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A change to the user's registry must not bring the machine's store into being.
  EXPECT_FALSE(FileExists(sandbox.MachineFile()));
  EXPECT_TRUE(StrayFiles().empty());

  // A rewrite keeps the mode a person gave the file.
  ASSERT_EQ(chmod(sandbox.UserFile().c_str(), 0640), 0);
  // Changing the value from 1 to 0 forces the file to be written again after the chmod.
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "ExtendedAccess", 0), ERROR_SUCCESS);
  ASSERT_EQ(stat(sandbox.UserFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(RegistryStoreFiles, ClassesRootIsTheMachinesSoftwareClasses) {
  // A null name is the key's default value, which the text shows as @.
  ASSERT_EQ(PutText(HKEY_CLASSES_ROOT, "CLSID\\{0}", nullptr, "Vantrel File Writer"),
            ERROR_SUCCESS);
  DWORD type = 0;
  std::string bytes;
  // The value written through one root is read through the other, which shows that both lead to
  // the same key.
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{0}", nullptr, &type, &bytes),
            ERROR_SUCCESS);
  EXPECT_NE(ReadWholeFile(sandbox.MachineFile())
                .find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{0}]\n"
                      "@=\"Vantrel File Writer\"\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists(sandbox.UserFile()));
  EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
  // A null path names the root itself, which must still open after all below CLSID has been
  // deleted.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, nullptr));
}

TEST_F(RegistryStoreFiles, WhereTheStoresLive) {
  const std::string dir = sandbox.Directory();
  {
    // Taking the sandbox's variable away brings the default location into effect. XDG_CONFIG_HOME
    // and HOME point into the sandbox, so the write below still stays out of the real home
    // directory.
    ScopedEnv moved("TAVWRITE_USER_REGISTRY", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir + "/config").c_str());
    ScopedEnv home("HOME", (dir + "/home").c_str());
    EXPECT_EQ(RegistryStorePath(RegistryStore::kUser), dir + "/config/vantrel/registry.reg");
    // The directories are made on the first change, private to the user.
    ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "V", 1), ERROR_SUCCESS);
    struct stat info;
    ASSERT_EQ(stat((dir + "/config/vantrel").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(FileExists(dir + "/config/vantrel/registry.reg"));
  }
  {
    ScopedEnv moved("TAVWRITE_USER_REGISTRY", nullptr);
    // A relative XDG_CONFIG_HOME is not usable, as the XDG rules have it, so the path falls back
    // to .config under HOME.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", (dir + "/home").c_str());
    EXPECT_EQ(RegistryStorePath(RegistryStore::kUser), dir + "/home/.config/vantrel/registry.reg");
  }
  {
    ScopedEnv moved("TAVWRITE_MACHINE_REGISTRY", nullptr);
    // Only the path is asked for; nothing is read or written at the system-wide location.
    EXPECT_EQ(RegistryStorePath(RegistryStore::kMachine), "/etc/vantrel/registry.reg");
  }
  // The scopes have ended and restored the variables, so the sandbox's own files are named again.
  EXPECT_EQ(RegistryStorePath(RegistryStore::kUser), sandbox.UserFile());
  EXPECT_EQ(RegistryStorePath(RegistryStore::kMachine), sandbox.MachineFile());
}

TEST_F(RegistryStoreFiles, ALinkedStoreStaysALink) {
  std::string target = sandbox.Directory() + "/dotfiles.reg";
  // The header line alone is a valid store without keys.
  ASSERT_TRUE(WriteWholeFile(target, "Windows Registry Editor Version 5.00\n"));
  ASSERT_EQ(symlink(target.c_str(), sandbox.UserFile().c_str()), 0);
  ASSERT_EQ(PutDword(HKEY_CURRENT_USER, kKey, "V", 1), ERROR_SUCCESS);
  struct stat info;
  // lstat looks at the link itself. A store replaced by renaming a new file over its name would
  // show up here as a plain file.
  ASSERT_EQ(lstat(sandbox.UserFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_NE(ReadWholeFile(target).find("\"V\"=dword:00000001"), std::string::npos);
}

// A store whose one key path runs `levels` deep (each level "K").
std::string DeepStore(size_t levels) {
  // Two levels, for example, give the section [HKEY_CURRENT_USER\K\K].
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
  for (size_t i = 0; i < levels; ++i) text += "\\K";
  return text + "]\n";
}

// The calls never make a key the store's text could not hold, so a store
// they write always reads back.
TEST_F(RegistryStoreFiles, NoKeyIsMadeDeeperThanAStoreHolds) {
  std::string deepest;
  // Joins exactly the permitted number of levels, with a backslash between them but none in front:
  // a limit of 3 would give K\K\K.
  for (size_t i = 0; i < posix::kRegistryMaxKeyDepth; ++i) deepest += i == 0 ? "K" : "\\K";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, deepest.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  HKEY deeper = nullptr;
  // The depth counts from the root and not from the open handle, so a single further level is
  // refused here just as the full path is below.
  EXPECT_EQ(RegCreateKeyExA(key, "K", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &deeper, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (deepest + "\\K").c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                            nullptr, &deeper, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The store as written reads back: the deepest key opens.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, deepest.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryStoreFiles, DamagedStoreIsNeverOverwritten) {
  // Four kinds of damage: text that breaks off inside a quoted value, binary bytes, a section
  // belonging to the other root, and a key far too deep. The binary case gives its length, 10,
  // because it starts with a zero byte that would otherwise end the string at once.
  const std::string damaged[] = {
      std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantrel"
                  "\\Common\\File]\n\"FileBoundary\"=\"123"),
      std::string("\x00\x01\x02garbage", 10),
      std::string("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software]\n"),
      DeepStore(50000),
  };
  // The machine's store stays intact, so the fallback further down has a value to find.
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, "Software\\Vantrel\\Common\\File", "FileBoundary",
                    "30000000"),
            ERROR_SUCCESS);
  for (const std::string &text : damaged) {
    ASSERT_TRUE(WriteWholeFile(sandbox.UserFile(), text));
    HKEY key = nullptr;
    // Opening, creating, setting and deleting must each report the damage, since any of them
    // treating the store as empty could lose what is in it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one),
                             4),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_REGISTRY_CORRUPT);

    // The settings fall back to the machine-wide values; nothing is saved.
    {
      CUtilExtendedFile file;
      // The user's store cannot be read, so the 30000000 put into the machine's store comes
      // through.
      EXPECT_EQ(file.Boundary(), 30000000);
      int64_t boundary = 40000000;
      // The new boundary is accepted by the object even though the save that follows cannot store
      // it.
      EXPECT_EQ(file.SetParameter(kParamBoundary, &boundary), S_OK);
      EXPECT_FALSE(file.SaveSettings());
    }
    // Without a machine-wide key the defaults stand.
    {
      CUtilRegistryKey key2("Software\\Vantrel\\Nowhere", KEY_READ | KEY_WRITE, kOsLater);
      EXPECT_FALSE(key2.IsOpen());
      int64_t value = 0;
      // The read reports failure yet still fills in the default passed as the last argument,
      // replacing the 0 set above.
      EXPECT_EQ(key2.ReadInt64("FileBoundary", value, 4261412863), E_FAIL);
      EXPECT_EQ(value, 4261412863);
    }
    // Byte for byte the same text: the refused calls neither repaired nor shortened the file.
    EXPECT_EQ(ReadWholeFile(sandbox.UserFile()), text);
    EXPECT_TRUE(StrayFiles().empty());
  }
}

TEST_F(RegistryStoreFiles, MachineStoreThatCannotBeWrittenIsDenied) {
  ASSERT_EQ(PutText(HKEY_LOCAL_MACHINE, kKey, "FileBoundary", "30000000"), ERROR_SUCCESS);
  const std::string before = ReadWholeFile(sandbox.MachineFile());
  // As an ordinary user: root is dropped to nobody in a child process.
  ASSERT_EQ(chmod(sandbox.Directory().c_str(), 0755), 0);
  ASSERT_EQ(chmod(sandbox.MachineFile().c_str(), 0644), 0);
  // The lock file left by PutText is removed, so the child finds none that it could use again.
  ASSERT_EQ(unlink((sandbox.MachineFile() + ".lock").c_str()), 0);
  std::string userDir = sandbox.Directory() + "/nobody";
  ASSERT_EQ(mkdir(userDir.c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so it is set once more in full.
  ASSERT_EQ(chmod(userDir.c_str(), 0777), 0);
  // Set before the fork so that the child inherits it and has a user store it can write.
  ScopedEnv user("TAVWRITE_USER_REGISTRY", (userDir + "/user.reg").c_str());

  // The change of user cannot be taken back, so it happens in a child. The child reports through
  // its exit status, since a gtest failure recorded there would not reach the parent.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool root = geteuid() == 0;
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // An ordinary user owns the sandbox, so write access is taken from the directory instead; it
    // is put back before the child exits.
    if (!root && chmod(sandbox.Directory().c_str(), 0555) != 0) _exit(101);
    // Every check has its own bit, so a status of 10 means that checks 2 and 8 failed. All seven
    // together make 127, which fits in an exit status.
    int failures = 0;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantrel\\New", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_ACCESS_DENIED) {
      failures |= 1;
    }
    // Asking for write access is refused at the open already, not only at the first write.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_ACCESS_DENIED) {
      failures |= 2;
    }
    // Read access is granted, but the handle must then refuse to set a value.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      failures |= 4;
    } else {
      DWORD one = 1;
      if (RegSetValueExA(key, "V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4) !=
          ERROR_ACCESS_DENIED) {
        failures |= 8;
      }
      RegCloseKey(key);
    }
    DWORD one = 1;
    if (RegSetValueExA(HKEY_LOCAL_MACHINE, "V", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4) !=
        ERROR_ACCESS_DENIED) {
      failures |= 16;
    }
    // The settings read the machine-wide value through the fallback and
    // write the user's own copy.
    CUtilRegistryKey settings(kKey, KEY_READ | KEY_WRITE, kOsLater);
    int64_t boundary = 0;
    // The default of -1 differs from the stored number, so a fallback that found nothing cannot
    // pass.
    if (settings.ReadInt64("FileBoundary", boundary, -1) != S_OK || boundary != 30000000) {
      failures |= 32;
    }
    if (settings.WriteInt64("FileBoundary", 5) != S_OK) failures |= 64;
    if (!root) chmod(sandbox.Directory().c_str(), 0755);
    // _exit runs no destructors. The child holds a copy of the sandbox, and its destructor would
    // remove the files while the parent still needs them.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this comes first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(sandbox.MachineFile()), before);
}

TEST_F(RegistryStoreFiles, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 150;
  // The two pipes form a starting gate: each child reports on the first and then blocks on the
  // second until the parent lets both go.
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int writer = 0; writer < 2; ++writer) {
    children[writer] = fork();
    ASSERT_GE(children[writer], 0);
    // The parent goes on to fork the next writer; a child falls through and leaves by _exit, so it
    // never forks one itself.
    if (children[writer] != 0) continue;
    close(ready[0]);
    close(go[1]);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(100);
    int failures = 0;
    for (int i = 0; i < kWrites; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%c%03d", 'A' + writer, i);
      // The first writer stores 0 to 149 under A000 to A149, the second 1000 to 1149 under B000 to
      // B149, so a lost or mixed-up write can be told from the value.
      DWORD value = static_cast<DWORD>(writer * 1000 + i);
      if (PutDword(HKEY_CURRENT_USER, kKey, name, value) != ERROR_SUCCESS) ++failures;
      // Keys of its own now and then, which insert sections into the text.
      if (i % 25 == 0) {
        std::string sub = std::string(kKey) + "\\" + name;
        if (PutText(HKEY_CURRENT_USER, sub.c_str(), "Writer", name) != ERROR_SUCCESS) ++failures;
      }
    }
    // Capped at 99 so that 100 keeps its meaning of a failed start.
    _exit(failures > 99 ? 99 : failures);
  }
  // The parent closes its own writing end, so that if the children die early the read below meets
  // the end of the pipe and does not wait for ever.
  close(ready[1]);
  close(go[0]);
  char byte = 0;
  for (int writer = 0; writer < 2; ++writer) ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Both start at the same moment.
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  close(go[1]);
  close(ready[0]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // Loading the whole store first shows that the text still parses after the interleaved writes,
  // before single values are looked up.
  posix::RegistryKeyNode root;
  ASSERT_EQ(posix::LoadRegistryStore(RegistryStore::kUser, root), static_cast<DWORD>(ERROR_SUCCESS));
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kWrites; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%c%03d", 'A' + writer, i);
      DWORD type = 0;
      std::string bytes;
      ASSERT_EQ(GetValue(HKEY_CURRENT_USER, kKey, name, &type, &bytes), ERROR_SUCCESS) << name;
      DWORD value = 0;
      // The value arrives as raw bytes in a string, so it is copied out and not read through a
      // cast pointer.
      std::memcpy(&value, bytes.data(), 4);
      EXPECT_EQ(value, static_cast<DWORD>(writer * 1000 + i)) << name;
      // The same condition as in the writers: 0, 25, 50, 75, 100 and 125, six subkeys for each.
      if (i % 25 == 0) {
        std::string sub = std::string(kKey) + "\\" + name;
        EXPECT_EQ(GetValue(HKEY_CURRENT_USER, sub.c_str(), "Writer", &type, &bytes), ERROR_SUCCESS);
      }
    }
  }
  EXPECT_TRUE(StrayFiles().empty());
}

// A run that only shows the settings: its changes are seen by its own reads
// and reach no file (in a child process, since the switch is for good).
TEST_F(RegistryStoreFiles, ChangesKeptInMemoryLeaveTheFilesAsTheyWere) {
  // Written before the fork and to the real file, so the child has something on disk to start
  // from.
  ASSERT_EQ(PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "30000000"), ERROR_SUCCESS);
  const std::string before = ReadWholeFile(sandbox.UserFile());
  struct stat was;
  ASSERT_EQ(stat(sandbox.UserFile().c_str(), &was), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Called before the child's first registry call, so everything it does afterwards is covered.
    KeepRegistryInMemory();
    int failures = 0;
    DWORD type = 0;
    std::string bytes;
    // The stored text must still be visible after the switch. Nine bytes are expected: eight
    // digits and the terminating zero that is stored with the text.
    if (GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes) != ERROR_SUCCESS ||
        bytes != std::string("30000000", 9)) {
      failures |= 1;
    }
    // Covers a changed value, a new key and the machine's registry, which has no file at all at
    // this point.
    if (PutText(HKEY_CURRENT_USER, kKey, "FileBoundary", "40000000") != ERROR_SUCCESS ||
        PutDword(HKEY_CURRENT_USER, "Software\\Vantrel\\New", "ExtendedAccess", 0) != ERROR_SUCCESS ||
        PutDword(HKEY_LOCAL_MACHINE, kKey, "ExtendedAccess", 1) != ERROR_SUCCESS) {
      failures |= 2;
    }
    // The child must see its own changes, though none of them may reach the disk.
    if (GetValue(HKEY_CURRENT_USER, kKey, "FileBoundary", &type, &bytes) != ERROR_SUCCESS ||
        bytes != std::string("40000000", 9) || !KeyExists(HKEY_CURRENT_USER, "Software\\Vantrel\\New") ||
        GetValue(HKEY_LOCAL_MACHINE, kKey, "ExtendedAccess", &type, &bytes) != ERROR_SUCCESS) {
      failures |= 4;
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(sandbox.UserFile()), before);
  struct stat now;
  ASSERT_EQ(stat(sandbox.UserFile().c_str(), &now), 0);
  // An unchanged inode shows that the file was not replaced, even by a copy with the same bytes.
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_FALSE(FileExists(sandbox.MachineFile()));
  // Not even a lock file may appear, as the run is to leave no trace in the directory.
  EXPECT_FALSE(FileExists(sandbox.MachineFile() + ".lock"));
  EXPECT_TRUE(StrayFiles().empty());
}
