// Small helpers for zero-terminated wide text (WCHAR on either target), as
// names cross the COM boundary.
#pragma once

#include <cstddef>

#include "platform/com.h"

// Characters before the terminator; 0 for null.
size_t WideLength(const WCHAR *text);

// Exact comparison; null equals only null.
bool WideEqual(const WCHAR *a, const WCHAR *b);

// A copy from new[] (free with delete[]); null for null or when memory runs out.
WCHAR *WideDuplicate(const WCHAR *text);

// A copy in COM task memory (the receiver frees it); null when memory runs out.
// Null text gives the empty text.
LPWSTR WideToTaskMemory(const WCHAR *text);

// Copies at most capacity - 1 characters and terminates; capacity > 0.
void WideCopyTruncated(WCHAR *target, size_t capacity, const WCHAR *text);
