#include "host/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/com.h"
#include "platform/win32.h"
#include "tests/testing/temp_dir.h"

namespace {

// A code that came from elsewhere (another thread, the writer's own logic)
// is worded by the condition it stands for.
TEST(HostErrorText, EachConditionHasTheCLibrarysWordsAndTheErrnoName) {
  const struct {
    HRESULT result;
    const char *line;
  } cases[] = {
      {HResultFromWin32(ERROR_FILE_NOT_FOUND), "tavwrite: x: No such file or directory (ENOENT, 0x80070002)"},
      {HResultFromWin32(ERROR_PATH_NOT_FOUND), "tavwrite: x: No such file or directory (ENOENT, 0x80070003)"},
      {HResultFromWin32(ERROR_ACCESS_DENIED), "tavwrite: x: Permission denied (EACCES, 0x80070005)"},
      {HResultFromWin32(ERROR_DISK_FULL), "tavwrite: x: No space left on device (ENOSPC, 0x80070070)"},
      // A full medium is the same condition whatever the family of its code.
      {STG_E_MEDIUMFULL, "tavwrite: x: No space left on device (ENOSPC, 0x80030070)"},
      {HResultFromWin32(ERROR_FILE_TOO_LARGE), "tavwrite: x: File too large (EFBIG, 0x800700DF)"},
      {HResultFromWin32(ERROR_ALREADY_EXISTS), "tavwrite: x: File exists (EEXIST, 0x800700B7)"},
      {HResultFromWin32(ERROR_FILE_EXISTS), "tavwrite: x: File exists (EEXIST, 0x80070050)"},
      {HResultFromWin32(ERROR_SHARING_VIOLATION), "tavwrite: x: Device or resource busy (EBUSY, 0x80070020)"},
      {HResultFromWin32(ERROR_INVALID_PARAMETER), "tavwrite: x: Invalid argument (EINVAL, 0x80070057)"},
      {HResultFromWin32(ERROR_FILENAME_EXCED_RANGE), "tavwrite: x: File name too long (ENAMETOOLONG, 0x800700CE)"},
      {HResultFromWin32(ERROR_WRITE_PROTECT), "tavwrite: x: Read-only file system (EROFS, 0x80070013)"},
      {HResultFromWin32(ERROR_DIRECTORY), "tavwrite: x: Is a directory (EISDIR, 0x8007010B)"},
      // Codes with no errno meaning keep their texts.
      {HResultFromWin32(ERROR_REGISTRY_CORRUPT), "tavwrite: x: The registry is corrupted (0x800703F7)"},
      {HResultFromWin32(ERROR_OPERATION_ABORTED),
       "tavwrite: x: The I/O operation has been aborted because of either a thread exit or an application "
       "request (0x800703E3)"},
      {static_cast<HRESULT>(0x80004005u), "tavwrite: x: Unspecified error (0x80004005)"},
      {static_cast<HRESULT>(0x80040154u), "tavwrite: x: Class not registered (0x80040154)"},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(FailureLine("x", c.result), c.line);
  }
}

// The thread's own failure gives the errno behind it, which says more than
// the Win32 code: a directory refused as a file is EISDIR, not EACCES.
TEST(HostErrorText, TheThreadsLastFailureGivesItsOwnErrno) {
  TempDir dir;
  HANDLE file = CreateFileA(dir.Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  ASSERT_EQ(file, INVALID_HANDLE_VALUE);
  HRESULT refused = LastErrorAsResult();
  EXPECT_EQ(FailureLine("cannot create " + dir.Path(), refused),
            "tavwrite: cannot create " + dir.Path() + ": Is a directory (EISDIR, 0x80070005)");

  file = CreateFileA(dir.File("plain").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  file = CreateFileA((dir.File("plain") + "/y.mpg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(FailureLine("c", LastErrorAsResult()), "tavwrite: c: Not a directory (ENOTDIR, 0x80070003)");

  // A plain SetLastError forgets the errno: the code is worded by its condition.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(FailureLine("c", refused), "tavwrite: c: Permission denied (EACCES, 0x80070005)");
}

TEST(HostErrorText, TheErrnoOfAnotherCodeIsNotBorrowed) {
  SetLastErrorOfErrno(ERROR_ACCESS_DENIED, EISDIR);
  EXPECT_EQ(FailureLine("c", HResultFromWin32(ERROR_DISK_FULL)),
            "tavwrite: c: No space left on device (ENOSPC, 0x80070070)");
  EXPECT_EQ(FailureLine("c", HResultFromWin32(ERROR_ACCESS_DENIED)), "tavwrite: c: Is a directory (EISDIR, 0x80070005)");
  EXPECT_EQ(ErrorCodeText(HResultFromWin32(ERROR_ACCESS_DENIED)), "EISDIR, 0x80070005");
  EXPECT_EQ(ErrorCodeText(static_cast<HRESULT>(0x80004005u)), "0x80004005");
  SetLastError(0);
}

}  // namespace
