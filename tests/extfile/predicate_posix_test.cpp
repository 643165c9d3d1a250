#include <gtest/gtest.h>

#include "extfile/file_access_predicate_generic.h"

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

}  // namespace
