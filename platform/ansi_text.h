// Text in the ANSI code page: where it may be cut.
#pragma once

#include <cstddef>

// The length of the longest prefix of `text` (whose length is `length`) that
// ends on a whole character and is at most `limit` bytes. Windows: a lead
// byte of the double-byte code page keeps its trail byte; POSIX (UTF-8): the
// prefix never ends before a continuation byte.
size_t WholeCharacterPrefix(const char *text, size_t length, size_t limit);
