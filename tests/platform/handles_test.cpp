// Handles are entries of a table: a closed, doubly closed, stale or made-up
// handle names nothing and every call answers ERROR_INVALID_HANDLE.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32.h"
#include "tests/testing/temp_dir.h"

namespace {

// HANDLE is a pointer type, so an integer needs this cast before it can be passed as a handle.
HANDLE FromValue(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Every file call on `handle` refuses it.
void ExpectRefused(HANDLE handle, const char *what) {
  SCOPED_TRACE(what);
  char buffer[4] = {};
  // Starts at 7, not 0, so that the check for 0 below proves that ReadFile itself cleared the
  // count when it refused.
  DWORD count = 7;
  // Cleared here and before each later call: otherwise the ERROR_INVALID_HANDLE left by one
  // refusal would satisfy the check of the next call even if that call set no error.
  SetLastError(0);
  EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(count, 0u);
  SetLastError(0);
  EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(FlushFileBuffers(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetEndOfFile(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  // CloseHandle comes last so that the calls above meet the handle just as the caller left it.
  EXPECT_FALSE(CloseHandle(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace

TEST(Win32Handles, ClosedAndMadeUpHandlesAreRefused) {
  TempDir dir;
  HANDLE file = CreateFileA(dir.File("a.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));
  // Closed once already: the second close and every other call refuse it.
  ExpectRefused(file, "closed file handle");

  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // CreateEventA reports failure with null, while CreateFileA reports it with
  // INVALID_HANDLE_VALUE, so the two checks are not interchangeable.
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  ExpectRefused(event, "closed event handle");

  ExpectRefused(nullptr, "null");
  ExpectRefused(INVALID_HANDLE_VALUE, "INVALID_HANDLE_VALUE");
  // Values no open ever answered: odd, huge, and the address of an object.
  int onTheStack = 0;
  ExpectRefused(FromValue(0x12345679u), "odd value");
  // Needs a 64-bit uintptr_t; a 32-bit one would cut the value to 0xFFFFFFF0.
  ExpectRefused(FromValue(0x7FFFFFFFFFFFFFF0u), "huge value");
  // This address is readable memory, so a lookup that followed the pointer instead of searching
  // for the value would not crash here but could take the int for an entry.
  ExpectRefused(&onTheStack, "the address of a variable");
}

TEST(Win32Handles, AReusedEntryDoesNotAnswerItsOldHandle) {
  TempDir dir;
  HANDLE first = CreateFileA(dir.File("first.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // Closing the first handle before the second open frees its entry for reuse, which is the
  // situation under test.
  ASSERT_TRUE(CloseHandle(first));
  HANDLE second = CreateFileA(dir.File("second.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // If both opens answered the same value, the stale calls below would act on second.bin.
  EXPECT_NE(second, first);
  // The stale handle writes nothing into the file that took its place.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(first, "stale", 5, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The refused close must leave the second handle open, which the successful write on the next
  // line shows.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_TRUE(WriteFile(second, "new", 3, &written, nullptr));
  // The second handle shares nothing (share mode 0), so it has to be closed before the file can be
  // opened again for the size check.
  ASSERT_TRUE(CloseHandle(second));
  LARGE_INTEGER size{};
  HANDLE check = CreateFileA(dir.File("second.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(check, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetFileSizeEx(check, &size));
  // Only "new" counts: had the 5 stale bytes gone in first, the size would be 5 + 3 = 8.
  EXPECT_EQ(size.QuadPart, 3);
  CloseHandle(check);
}

TEST(Win32Handles, AFileHandleIsNotAnEventAndAnEventIsNotAFile) {
  TempDir dir;
  HANDLE file = CreateFileA(dir.File("kind.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_NE(event, nullptr);
  // Both handles are open here, so the refusals come from the kind of the entry and not from its
  // being closed.
  EXPECT_FALSE(SetEvent(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(event, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The refused calls did no harm to either entry: both still close normally.
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(CloseHandle(event));
}
