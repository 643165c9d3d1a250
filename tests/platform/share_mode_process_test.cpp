// The share mode holds between processes: a child cannot open for writing a
// file its parent writes with a share mode that excludes writing, and the
// parent's data stays whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"
#include "tests/testing/temp_dir.h"

namespace {

// The last error of the child's open, or 0 when it opened (exit status).
int OpenInChild(const std::string &name, DWORD access, DWORD share, DWORD disposition) {
  pid_t child = fork();
  if (child == 0) {
    HANDLE file = CreateFileA(name.c_str(), access, share, nullptr, disposition, 0, nullptr);
    _exit(file == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError() & 0xFF) : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Win32ShareMode, AnotherProcessCannotOpenAVolumeBeingWritten) {
  TempDir dir;
  std::string name = dir.File("rec.mpg");
  HANDLE writer = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "first set", 9, &written, nullptr));

  EXPECT_EQ(OpenInChild(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS),
            static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OpenInChild(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
            static_cast<int>(ERROR_SHARING_VIOLATION));
  // Reading alongside, as `tavwrite volumes` does, is allowed.
  EXPECT_EQ(OpenInChild(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), 0);

  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(writer, &size));
  EXPECT_EQ(size.QuadPart, 9);
  ASSERT_TRUE(CloseHandle(writer));
  // The writer gone, another process may write it.
  EXPECT_EQ(OpenInChild(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), 0);
}
