// What the tests need to know or do differently on each target, behind one
// name each; test_platform_posix.cpp and test_platform_windows.cpp answer.
#pragma once

// This process's id, for names of files and keys no other test program uses.
int TestProcessId();

// Sets an environment variable of this process (setenv; _putenv_s).
void SetTestEnvironment(const char *name, const char *value);

// Whether a file name may end in a dot: POSIX keeps "movie." as it is;
// Windows drops the trailing dot and answers for "movie." with "movie".
bool FileNamesKeepATrailingDot();

// Whether text in the ANSI code page is UTF-8 (POSIX), so a character may
// take more than one byte without being a double-byte lead.
bool AnsiTextIsUtf8();
