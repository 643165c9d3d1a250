#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "extfile/file_access_predicate_generic.h"
#include "tests/extfile/predicate_files.h"
#include "tests/testing/temp_dir.h"

namespace {

// INVALID_HANDLE_VALUE is no handle of the POSIX layer. (On Windows the same
// value is the current process's pseudo-handle, which closes without
// complaint.)
TEST(FileAccessPredicate, CloseOfInvalidHandleFails) {
  CFileAccessPredicateGeneric predicate;
  HANDLE invalid = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(predicate.Close(&invalid));
  EXPECT_EQ(invalid, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A long write the system stops inside its second piece fails, and counts
// as written every byte that reached the file, the whole first piece too.
TEST(FileAccessPredicate, LongWriteStoppedInsideCountsWhatArrived) {
  TempDir dir;
  const std::string name = dir.File("limited.bin");
  CFileAccessPredicateGeneric predicate;
  HANDLE handle = OpenReadWrite(name);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const DWORD piece = CFileAccessPredicateGeneric::kWritePiece;
  const rlim_t limit = piece + 5000;
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::vector<char> bytes(3 * piece, 'v');
  DWORD length = static_cast<DWORD>(bytes.size()), written = 0;
  const BOOL ok = predicate.Write(&handle, bytes.data(), &length, &written);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(written, limit);
  predicate.Close(&handle);
  EXPECT_EQ(ReadWholeFile(name).size(), limit);
}

}  // namespace
