/*
 * Answers the platform questions for POSIX with getpid, setenv and two constants that hold there.
 */
#include "tests/testing/test_platform.h"

#include <unistd.h>

#include <cstdlib>

int TestProcessId() { return static_cast<int>(getpid()); }

void SetTestEnvironment(const char *name, const char *value) { setenv(name, value, 1); }

bool FileNamesKeepATrailingDot() { return true; }

bool AnsiTextIsUtf8() { return true; }
