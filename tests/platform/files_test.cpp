/*
 * Checks the Win32 file calls against real files in a temporary directory: opening, reading,
 * writing, seeking, truncating, deleting and asking about the volume. Most tests look at both the
 * result and GetLastError, because callers tell failures apart by the code. The error has to be
 * read straight after the call it belongs to, before another call can replace it. Contents and
 * sizes are checked through the path once the handle is closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/volume_root.h"
#include "platform/win32.h"
#include "platform/write_out.h"
#include "tests/testing/temp_dir.h"

namespace {

// Gives INVALID_HANDLE_VALUE on failure, not null. The caller closes a handle that did open.
HANDLE Open(const std::string &name, DWORD access, DWORD disposition) {
  return CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
}

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

}  // namespace

// Each row pairs a disposition with a present or absent file. CREATE_ALWAYS on the 5-byte file
// opens it, leaves size 0 and still reports ERROR_ALREADY_EXISTS, so a last error other than 0
// does not by itself mean failure.
TEST(Win32Files, CreationDispositions) {
  TempDir dir;
  std::string existing = dir.File("existing.bin");
  std::string missing = dir.File("missing.bin");
  struct Case {
    DWORD disposition;
    bool fileExists;
    bool opens;
    DWORD lastError;
    long long sizeAfter;  // -1: no file
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
      {CREATE_NEW, false, true, 0, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
      {CREATE_ALWAYS, false, true, 0, 0},
      {OPEN_EXISTING, true, true, 0, 5},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
      {OPEN_ALWAYS, false, true, 0, 0},
      {TRUNCATE_EXISTING, true, true, 0, 0},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
  };
  for (const Case &c : cases) {
    // Rows create and truncate files, so both names are reset first. The results are ignored
    // because either file may be absent.
    DeleteFileA(existing.c_str());
    DeleteFileA(missing.c_str());
    ASSERT_TRUE(WriteWholeFile(existing, "12345"));
    const std::string &name = c.fileExists ? existing : missing;
    // A leftover value that no row expects: the rows with 0 pass only if a successful open clears
    // the last error itself.
    SetLastError(12345);
    HANDLE handle = Open(name, kReadWrite, c.disposition);
    EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.fileExists;
    EXPECT_EQ(GetLastError(), c.lastError) << c.disposition << " " << c.fileExists;
    if (handle != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(handle));
    }
    EXPECT_EQ(FileSize(name), c.sizeAfter) << c.disposition << " " << c.fileExists;
  }
}

// A missing last component gives ERROR_FILE_NOT_FOUND, while a missing directory on the way to it
// gives ERROR_PATH_NOT_FOUND.
TEST(Win32Files, MissingDirectoryAndDirectoryAsFile) {
  TempDir dir;
  EXPECT_EQ(Open(dir.File("no/such/file.bin"), kReadWrite, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(dir.Path(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileA(dir.File("missing.bin").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(dir.File("no/such/file.bin").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(CreateDirectoryA(dir.File("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(dir.File("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileAttributesA(dir.File("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA(dir.File("gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Files, ReadWriteAndEndOfFile) {
  TempDir dir;
  HANDLE handle = Open(dir.File("data.bin"), kReadWrite, CREATE_ALWAYS);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(handle, "abcdefgh", 8, &count, nullptr));
  EXPECT_EQ(count, 8u);
  // The write left the pointer at 8. Moving it to 2 leaves six bytes, so the 16-byte read succeeds
  // with a count of 6.
  EXPECT_EQ(SetFilePointer(handle, 2, nullptr, FILE_BEGIN), 2u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "cdefgh");
  ASSERT_TRUE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(SetFilePointer(handle, 3, nullptr, FILE_BEGIN), 3u);
  // Cuts the file at the current pointer, 3, which is why the move comes first and "abc" remains.
  ASSERT_TRUE(SetEndOfFile(handle));
  ASSERT_TRUE(FlushFileBuffers(handle));
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(ReadWholeFile(dir.File("data.bin")), "abc");
}

TEST(Win32Files, SetFilePointerWithAndWithoutHighDword) {
  TempDir dir;
  HANDLE handle = Open(dir.File("pointer.bin"), kReadWrite, CREATE_ALWAYS);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The high half makes the target 0x100000010, past what 32 bits hold.
  LONG high = 1;
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so with a high half in
  // use only the last error tells success from failure. It is cleared first for that reason.
  SetLastError(0);
  DWORD low = SetFilePointer(handle, 0x10, &high, FILE_BEGIN);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(low, 0x10u);
  EXPECT_EQ(high, 1);
  // A move before the start fails and says so.
  high = -1;
  // Together the halves form the 64-bit distance -0x20, counted from the start of the file.
  EXPECT_EQ(SetFilePointer(handle, -0x20, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER distance;
  distance.QuadPart = -4;
  LARGE_INTEGER reached;
  ASSERT_TRUE(SetFilePointerEx(handle, distance, &reached, FILE_CURRENT));
  // 0x100000010 less 4, which also shows that the refused move left the pointer where it was.
  EXPECT_EQ(reached.QuadPart, 0x10000000CLL);
  distance.QuadPart = 0;
  ASSERT_TRUE(SetFilePointerEx(handle, distance, &reached, FILE_END));
  // Moving the pointer far past the end did not lengthen the file, as nothing was written there.
  EXPECT_EQ(reached.QuadPart, 0);
  ASSERT_TRUE(CloseHandle(handle));
}

TEST(Win32Files, ReadOnlyHandleRefusesWrites) {
  TempDir dir;
  ASSERT_TRUE(WriteWholeFile(dir.File("ro.bin"), "keep"));
  HANDLE handle = Open(dir.File("ro.bin"), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // Starts at a value other than 0, so the check below proves that the failing write sets the
  // count.
  DWORD count = 9;
  EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(ReadWholeFile(dir.File("ro.bin")), "keep");
}

TEST(Win32Files, VolumeInformationNamesTheFileSystem) {
  TempDir dir;
  char root[MAX_PATH + 1] = {};
  // Windows: the drive; POSIX: the path, asked of its deepest existing directory.
  ASSERT_TRUE(GetVolumeRootPath(dir.File("not/yet/made").c_str(), root, sizeof root));
  char name[MAX_PATH + 1] = {};
  DWORD length = 0, flags = 0;
  // The null arguments are the volume label and serial number, which are not wanted here.
  EXPECT_TRUE(GetVolumeInformationA(root, nullptr, 0, nullptr, &length, &flags, name, MAX_PATH));
  EXPECT_NE(name[0], '\0');
  EXPECT_GT(length, 0u);
}

TEST(Win32Files, StartWriteOutTakesOpenFilesOnly) {
  TempDir dir;
  HANDLE file = Open(dir.File("out.bin"), kReadWrite, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "data", 4, &written, nullptr));
  EXPECT_TRUE(StartWriteOut(file));
  ASSERT_TRUE(CloseHandle(file));
  // A handle that is not open is refused with an error code, not ignored.
  EXPECT_FALSE(StartWriteOut(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
