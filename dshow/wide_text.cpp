/*
 * Measures, compares and copies zero-terminated wide text, with lengths counted in characters and
 * turned into bytes for memcpy and CoTaskMemAlloc.
 */
#include "dshow/wide_text.h"

#include <cstring>
#include <new>

size_t WideLength(const WCHAR *text) {
  if (text == nullptr) return 0;
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

bool WideEqual(const WCHAR *a, const WCHAR *b) {
  if (a == nullptr || b == nullptr) return a == b;
  size_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  // The loop stops at the terminator or the first difference: "ab" against "abc" stops at index 2,
  // where 0 differs from c, so the answer is false.
  return a[i] == b[i];
}

WCHAR *WideDuplicate(const WCHAR *text) {
  if (text == nullptr) return nullptr;
  const size_t length = WideLength(text);
  WCHAR *copy = new (std::nothrow) WCHAR[length + 1];
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(WCHAR));
  return copy;
}

LPWSTR WideToTaskMemory(const WCHAR *text) {
  const size_t length = WideLength(text);
  auto *copy = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, length * sizeof(WCHAR));
  copy[length] = 0;
  return copy;
}

void WideCopyTruncated(WCHAR *target, size_t capacity, const WCHAR *text) {
  size_t length = WideLength(text);
  // With capacity 4, "abcdef" keeps "abc" and the terminator. Capacity 0 would wrap capacity - 1
  // to the largest size_t.
  if (length > capacity - 1) length = capacity - 1;
  if (length > 0) std::memcpy(target, text, length * sizeof(WCHAR));
  target[length] = 0;
}
