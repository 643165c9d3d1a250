#include "tests/testing/test_platform.h"

#include <process.h>

#include <cstdlib>

int TestProcessId() { return _getpid(); }

void SetTestEnvironment(const char *name, const char *value) { _putenv_s(name, value); }

bool FileNamesKeepATrailingDot() { return false; }

// The ANSI code page of a Windows test run is a single- or double-byte one.
bool AnsiTextIsUtf8() { return false; }
