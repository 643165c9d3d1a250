// Every Win32 code the POSIX layer reports has its system text, as
// FormatMessage gives it on Windows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32.h"

namespace {

// Gives an empty string when FormatMessageA fails, since the length it returns is then 0; the
// tests read an empty result as "no text". The text is not trimmed, so it keeps its closing line
// break.
std::string SystemText(DWORD code) {
  char buffer[512] = {};
  // With inserts ignored, a message holding a placeholder such as %1 comes back as it stands; no
  // argument list is passed to fill it.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

}  // namespace

TEST(Win32ErrorTexts, EveryCodeTheErrnoMappingGivesHasText) {
  // Linux errno numbers end at 133. The sweep also takes in 0 and the unassigned numbers between,
  // so whatever the mapping falls back to must have text too.
  for (int err = 0; err < 134; ++err) {
    for (bool isPath : {false, true}) {
      DWORD code = Win32ErrorFromErrno(err, isPath);
      SCOPED_TRACE("errno " + std::to_string(err) + " -> " + std::to_string(code));
      EXPECT_STRNE(Win32ErrorText(code), "Unknown error");
      EXPECT_FALSE(SystemText(code).empty());
    }
  }
}

TEST(Win32ErrorTexts, CodesTheLayerSetsItselfHaveText) {
  const struct {
    DWORD code;
    const char *text;
  } cases[] = {
      {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
      {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
      {ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process.\r\n"},
      {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
      {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
      {ERROR_OPERATION_ABORTED,
       "The I/O operation has been aborted because of either a thread exit or an application "
       "request.\r\n"},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
      {ERROR_NEGATIVE_SEEK,
       "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
      {ERROR_MORE_DATA, "More data is available.\r\n"},
      {ERROR_BAD_PATHNAME, "The specified path is invalid.\r\n"},
      {ERROR_KEY_DELETED,
       "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
      {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(SystemText(c.code), c.text);
    // A Win32 error's HRESULT has the same text.
    EXPECT_EQ(SystemText(HRESULT_FROM_WIN32(c.code)), c.text);
  }
}

TEST(Win32ErrorTexts, UnknownCodesAndSmallBuffersAreRefused) {
  char buffer[8] = {};
  // An unknown code must fail as unknown even though the buffer is also tiny; the last error tells
  // the two refusals apart, so it is read before the next call can replace it.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xBEEF, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // A COM code that is not a Win32 error.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80004005u, 0, buffer, sizeof buffer, nullptr), 0u);
  // The code is known here, but its text, "Access is denied." and a line break, cannot fit in 8
  // bytes; nothing may be returned in part.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// The condition a code stands for is one the errno mapping turns back into
// that code (ENOENT gives both not-found codes, EEXIST both exists codes).
TEST(Win32ErrorTexts, EachCodesErrnoMapsBackToIt) {
  for (DWORD code = 1; code < 0x400; ++code) {
    int err = ErrnoOfWin32Error(code);
    // 0 means the code has no errno counterpart, so there is no way back to check.
    if (err == 0) continue;
    SCOPED_TRACE("code " + std::to_string(code) + " -> errno " + std::to_string(err));
    // ENOENT maps to two codes and the path flag picks one: code 3 needs true to come back as 3,
    // while code 2 needs false.
    DWORD back = Win32ErrorFromErrno(err, code == ERROR_PATH_NOT_FOUND);
    // Several codes can share one errno, which maps back to just one of them: ERROR_ALREADY_EXISTS
    // gives EEXIST, which returns as ERROR_FILE_EXISTS. A new code sharing an errno needs its pair
    // here.
    bool sibling = (code == ERROR_ALREADY_EXISTS && back == ERROR_FILE_EXISTS) ||
                   (code == ERROR_OUTOFMEMORY && back == ERROR_NOT_ENOUGH_MEMORY) ||
                   (code == ERROR_READ_FAULT && back == ERROR_WRITE_FAULT) ||
                   (code == ERROR_DIRECTORY && back == ERROR_ACCESS_DENIED);
    EXPECT_TRUE(back == code || sibling) << back;
  }
  // The loop skips codes that give 0, so these two are pinned by name.
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_REGISTRY_CORRUPT), 0);
  EXPECT_EQ(ErrnoOfWin32Error(ERROR_INVALID_FUNCTION), 0);
}

TEST(Win32ErrorTexts, TheLastErrorRemembersItsErrnoUntilTheNextSet) {
  SetLastErrorOfErrno(ERROR_ACCESS_DENIED, EISDIR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(LastErrorErrno(), EISDIR);
  // The parent directory is missing, hence path not found rather than file not found. The failed
  // open must replace both the code and the EISDIR stored above.
  HANDLE missing = CreateFileA("/nonexistent-dir-of-the-test/x", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(LastErrorErrno(), ENOENT);
  // The same code as at the start, now set without an errno: the remembered value must drop to 0,
  // neither keeping ENOENT nor being worked out from the code.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(LastErrorErrno(), 0);
}
