// An open that empties a file (CREATE_ALWAYS, TRUNCATE_EXISTING) never
// follows a final symbolic link: CREATE_ALWAYS replaces the link by a new
// regular file, TRUNCATE_EXISTING refuses it; the link's target, dangling
// or a file elsewhere, stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"
#include "tests/testing/temp_dir.h"

namespace {

bool IsLink(const std::string &name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsRegular(const std::string &name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

TEST(PosixFiles, AnOpenThatEmptiesAFileReplacesOrRefusesALinkAndNeverWritesItsTarget) {
  struct Case {
    DWORD disposition;
    bool dangling;
    bool opens;
    bool linkStays;
  } cases[] = {
      {CREATE_ALWAYS, false, true, false},
      {CREATE_ALWAYS, true, true, false},
      {TRUNCATE_EXISTING, false, false, true},
      {TRUNCATE_EXISTING, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.disposition) + (c.dangling ? " dangling" : " to a file"));
    TempDir dir;
    const std::string target = dir.File("elsewhere.bin");
    const std::string name = dir.File("volume.bin");
    if (!c.dangling) {
      ASSERT_TRUE(WriteWholeFile(target, "precious"));
    }
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                c.disposition, 0, nullptr);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens);
    if (handle != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(handle, "new", 3, &written, nullptr));
      EXPECT_TRUE(CloseHandle(handle));
    }
    EXPECT_EQ(IsLink(name), c.linkStays);
    if (!c.linkStays) {
      EXPECT_TRUE(IsRegular(name));
      EXPECT_EQ(ReadWholeFile(name), "new");
    }
    if (c.dangling) {
      EXPECT_FALSE(IsRegular(target));
    } else {
      EXPECT_EQ(ReadWholeFile(target), "precious");
    }
  }
}

// Opens that keep a file's bytes still go through a link, as before.
TEST(PosixFiles, OpenExistingStillFollowsALink) {
  TempDir dir;
  const std::string target = dir.File("elsewhere.bin");
  const std::string name = dir.File("link.bin");
  ASSERT_TRUE(WriteWholeFile(target, "12345"));
  ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  char bytes[5] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(handle, bytes, 5, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "12345");
  EXPECT_TRUE(CloseHandle(handle));
}
