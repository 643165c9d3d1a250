/*
 * Tests CFileAccessPredicateGeneric on its own, without an extended file above it. Handles come
 * either from the predicate's Open, which follows the parameters last given to SetOpenParameters,
 * or from OpenReadWrite, which asks the system directly. The second way allows writes although the
 * predicate's own parameters still say read-only, because the access rights belong to the handle.
 * Results are checked through the out-parameters, the last error and the file content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extfile/file_access_predicate_generic.h"
#include "tests/extfile/predicate_files.h"
#include "tests/testing/temp_dir.h"

// GENERIC_WRITE alone decides: a mask of 0 counts as read-only, and write access without read
// access does not.
TEST(FileAccessPredicate, IsReadOnlyByAccessMask) {
  struct Case {
    DWORD access;
    BOOL readOnly;
  } cases[] = {{GENERIC_READ, TRUE}, {0, TRUE}, {GENERIC_READ | GENERIC_WRITE, FALSE}, {GENERIC_WRITE, FALSE}};
  CFileAccessPredicateGeneric predicate;
  EXPECT_TRUE(predicate.IsReadOnly());  // the defaults
  for (const Case &c : cases) {
    OpenParameters parameters = {c.access, 0, nullptr, OPEN_EXISTING, 0, nullptr};
    ASSERT_TRUE(predicate.SetOpenParameters(&parameters));
    EXPECT_EQ(predicate.IsReadOnly(), c.readOnly) << std::hex << c.access;
  }
}

TEST(FileAccessPredicate, LooksUpSeekExOnThisSystem) {
  CFileAccessPredicateGeneric predicate;
  EXPECT_TRUE(predicate.HasSetFilePointerEx());
}

TEST(FileAccessPredicate, LargeFileSupportRefusedWithoutPathOrEnable) {
  CFileAccessPredicateGeneric predicate;
  TempDir dir;
  // Each call breaks one condition: a network path, a name without a directory, support not
  // enabled, and an empty name. None of them may leave large-file access switched on.
  EXPECT_FALSE(predicate.CheckLargeFileSupport(CHeapString("\\\\server\\share\\movie.mpg"), TRUE));
  EXPECT_FALSE(predicate.CheckLargeFileSupport(CHeapString("movie.mpg"), TRUE));
  EXPECT_FALSE(predicate.CheckLargeFileSupport(CHeapString(dir.File("movie.mpg").c_str()), FALSE));
  EXPECT_FALSE(predicate.CheckLargeFileSupport(CHeapString(), TRUE));
  EXPECT_FALSE(predicate.LargeFileAccess());
}

TEST(FileAccessPredicate, ThirtyTwoBitSeekCarriesTheHighDword) {
  TempDir dir;
  CFileAccessPredicateGeneric predicate;  // largeFileAccess 0: the 32-bit call
  HANDLE handle = OpenReadWrite(dir.File("sparse.bin"));
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The low half of 0x80000001 is negative as a signed 32-bit number, and 0xFFFFFFF0 would be -16,
  // so both go wrong if the high half is not passed along. 0x100000010 needs a high half of 1;
  // without it the seek would end at 16.
  const int64_t targets[] = {0x80000001LL, 0xFFFFFFF0LL, 0x100000010LL};
  for (int64_t target : targets) {
    uint64_t reached = 0;
    DWORD begin = FILE_BEGIN;
    ASSERT_TRUE(predicate.Seek(&handle, &target, &reached, &begin)) << std::hex << target;
    EXPECT_EQ(reached, static_cast<uint64_t>(target));
  }
  // Writing one byte there makes the file that long; origin 2 reports it.
  DWORD one = 1, written = 0;
  ASSERT_TRUE(predicate.Write(&handle, "x", &one, &written));
  int64_t zero = 0;
  uint64_t size = 0;
  DWORD end = FILE_END;
  ASSERT_TRUE(predicate.Seek(&handle, &zero, &size, &end));
  // The byte was written at 0x100000010, the last target, so the file ends one behind it.
  EXPECT_EQ(size, 0x100000011ULL);
  predicate.Close(&handle);
}

TEST(FileAccessPredicate, SeekRefusesUnknownOriginAndNegativeTarget) {
  TempDir dir;
  CFileAccessPredicateGeneric predicate;
  HANDLE handle = OpenReadWrite(dir.File("f.bin"));
  int64_t distance = 10;
  uint64_t reached = 99;
  // The valid origins are 0, 1 and 2. The 99 in reached shows that a refused seek writes a 0 there
  // and does not leave the old value.
  DWORD bad = 3;
  EXPECT_FALSE(predicate.Seek(&handle, &distance, &reached, &bad));
  EXPECT_EQ(reached, 0u);
  int64_t before = -5;
  DWORD begin = FILE_BEGIN;
  reached = 99;
  EXPECT_FALSE(predicate.Seek(&handle, &before, &reached, &begin));
  EXPECT_EQ(reached, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  predicate.Close(&handle);
}

TEST(FileAccessPredicate, DefaultParametersOpenReadOnly) {
  TempDir dir;
  std::string name = dir.File("existing.bin");
  ASSERT_TRUE(WriteWholeFile(name, "content"));
  CFileAccessPredicateGeneric predicate;
  // These parameters would empty the file on opening. Passing nullptr next must drop them
  // completely, so that Open uses the read-only defaults even though its own readOnly argument is
  // FALSE.
  OpenParameters writing = {GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr};
  predicate.SetOpenParameters(&writing);
  ASSERT_TRUE(predicate.SetOpenParameters(nullptr));
  HANDLE handle = predicate.Open(CHeapString(name.c_str()), FALSE);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD length = 3, written = 0;
  EXPECT_FALSE(predicate.Write(&handle, "abc", &length, &written));  // opened for reading only
  char buffer[16] = {};
  DWORD size = sizeof buffer, read = 0;
  EXPECT_TRUE(predicate.Read(&handle, buffer, &size, &read));
  EXPECT_EQ(std::string(buffer, read), "content");
  EXPECT_TRUE(predicate.Close(&handle));
  // The defaults also create nothing: a missing file is an error.
  EXPECT_EQ(predicate.Open(CHeapString(dir.File("missing.bin").c_str()), FALSE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ReadWholeFile(name), "content");  // CREATE_ALWAYS was not used
}

TEST(FileAccessPredicate, KeepsOnlyTheLatestSecurityAttributesCopy) {
  CFileAccessPredicateGeneric predicate;
  SECURITY_ATTRIBUTES first = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  SECURITY_ATTRIBUTES second = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  OpenParameters parameters = {GENERIC_READ, 0, &first, OPEN_EXISTING, 0, nullptr};
  ASSERT_TRUE(predicate.SetOpenParameters(&parameters));
  ASSERT_NE(predicate.SecurityAttributesCopy(), nullptr);
  // The predicate must hold its own copy, so the pointer differs from the caller's. A later call
  // replaces that copy, and nullptr removes it.
  EXPECT_NE(predicate.SecurityAttributesCopy(), &first);
  EXPECT_TRUE(predicate.SecurityAttributesCopy()->bInheritHandle);
  parameters.securityAttributes = &second;
  ASSERT_TRUE(predicate.SetOpenParameters(&parameters));
  EXPECT_FALSE(predicate.SecurityAttributesCopy()->bInheritHandle);
  ASSERT_TRUE(predicate.SetOpenParameters(nullptr));
  EXPECT_EQ(predicate.SecurityAttributesCopy(), nullptr);
}

// A write longer than the pieces the predicate hands to the system arrives
// whole and in order, at the position the file pointer had, and the file
// pointer ends behind it.
TEST(FileAccessPredicate, LongWriteArrivesWholeInOrder) {
  TempDir dir;
  const std::string name = dir.File("long.bin");
  CFileAccessPredicateGeneric predicate;
  HANDLE handle = OpenReadWrite(name);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const DWORD piece = CFileAccessPredicateGeneric::kWritePiece;
  // The extra 1234 bytes make the length no multiple of the piece size, so the last piece is a
  // short one.
  std::string bytes(3 * piece + 1234, '\0');
  // The product alone repeats every 256 bytes. Adding i / 4096 shifts the values by one for each 4
  // KiB, so byte 0 is 0 but byte 4096 is 1, and misplaced blocks show up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
  const int64_t start = 777;
  uint64_t reached = 0;
  DWORD begin = FILE_BEGIN;
  ASSERT_TRUE(predicate.Seek(&handle, &start, &reached, &begin));
  DWORD length = static_cast<DWORD>(bytes.size()), written = 0;
  ASSERT_TRUE(predicate.Write(&handle, bytes.data(), &length, &written));
  EXPECT_EQ(written, length);
  int64_t zero = 0;
  DWORD current = FILE_CURRENT;
  // Moving by 0 from the current position only reports where the write left the file pointer.
  ASSERT_TRUE(predicate.Seek(&handle, &zero, &reached, &current));
  EXPECT_EQ(reached, static_cast<uint64_t>(start) + length);
  predicate.Close(&handle);
  const std::string file = ReadWholeFile(name);
  ASSERT_EQ(file.size(), static_cast<size_t>(start) + bytes.size());
  // The write began at 777 in an empty file, so the skipped bytes before it must read as zeros.
  EXPECT_EQ(file.substr(0, static_cast<size_t>(start)), std::string(static_cast<size_t>(start), '\0'));
  EXPECT_TRUE(file.substr(static_cast<size_t>(start)) == bytes) << "the long write's bytes differ";
}
