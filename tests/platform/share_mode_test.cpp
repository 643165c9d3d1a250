// The share mode of an open decides which later opens of the same file
// succeed, as on Windows: an open fails with ERROR_SHARING_VIOLATION when it
// asks for an access an earlier open denies, or denies one an earlier open
// has. The same table runs against our POSIX layer and under Wine.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "tests/testing/temp_dir.h"

namespace {

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareNone = 0;
constexpr DWORD kShareRead = FILE_SHARE_READ;
constexpr DWORD kShareWrite = FILE_SHARE_WRITE;
constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

void WriteText(const std::string &name, const char *text) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr));
  ASSERT_TRUE(CloseHandle(file));
}

std::string ReadText(const std::string &name) {
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, kShareBoth, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
  char buffer[64] = {};
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

}  // namespace

TEST(Win32ShareMode, ASecondOpenFollowsTheFirstOnesShareMode) {
  struct Case {
    const char *what;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {"writer sharing read, second writer", RW, kShareRead, RW, kShareBoth, false},
      {"writer sharing read, reader sharing all", RW, kShareRead, R, kShareBoth, true},
      {"writer sharing read, reader denying write", RW, kShareRead, R, kShareRead, false},
      {"reader denying write, writer", R, kShareRead, W, kShareBoth, false},
      {"reader sharing all, writer sharing all", R, kShareBoth, W, kShareBoth, true},
      {"writers sharing all", W, kShareBoth, W, kShareBoth, true},
      {"exclusive reader, reader", R, kShareNone, R, kShareBoth, false},
      {"reader sharing write only, reader", R, kShareWrite, R, kShareBoth, false},
      {"reader sharing write only, writer", R, kShareWrite, W, kShareBoth, true},
  };
  TempDir dir;
  std::string name = dir.File("shared.bin");
  WriteText(name, "kept");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE first = CreateFileA(name.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileA(name.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.secondOpens) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }
  // Once every handle is closed, anything opens again.
  HANDLE again = CreateFileA(name.c_str(), RW, kShareNone, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST(Win32ShareMode, ARefusedCreateAlwaysLeavesTheFileWhole) {
  TempDir dir;
  std::string name = dir.File("volume.mpg");
  WriteText(name, "recording");
  // The writer's own open: read and write, others may read.
  HANDLE writer = CreateFileA(name.c_str(), RW, kShareRead, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  HANDLE second = CreateFileA(name.c_str(), RW, kShareRead, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ReadText(name), "recording");
  CloseHandle(writer);
  // Free again: CREATE_ALWAYS truncates as usual.
  second = CreateFileA(name.c_str(), RW, kShareRead, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  EXPECT_EQ(ReadText(name), "");
}
