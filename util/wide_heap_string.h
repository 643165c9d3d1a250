// The wide twin of CHeapString: 16-bit characters, the same growth rule.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "util/heap_string.h"

class CWideHeapString {
 public:
  CWideHeapString();
  // Converted through the system ANSI code page.
  explicit CWideHeapString(const CHeapString &narrow);
  CWideHeapString(const CWideHeapString &) = delete;
  CWideHeapString &operator=(const CWideHeapString &) = delete;
  virtual ~CWideHeapString();

  const WCHAR *Text() const;
  uint64_t Length() const { return length; }
  uint64_t Capacity() const { return capacity; }

  HRESULT Append(const WCHAR *more);

 private:
  HRESULT Grow(uint64_t n);

  WCHAR *text;
  uint64_t capacity;
  uint64_t length;
};
