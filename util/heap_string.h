// A zero-terminated narrow string in a block from the process heap.
//
// The capacity grows to max(64, needed size rounded up to 64); a new or grown
// block is zero-filled. Comparisons ignore case. Only growth can fail: it
// answers E_OUTOFMEMORY and leaves the string as it was.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CHeapString {
 public:
  CHeapString();
  explicit CHeapString(const char *text);
  CHeapString(const CHeapString &other);
  CHeapString &operator=(const CHeapString &other);
  virtual ~CHeapString();

  // The text; an empty text when there is no block.
  const char *Text() const { return text ? text : ""; }
  uint64_t Length() const { return length; }
  uint64_t Capacity() const { return capacity; }
  bool IsEmpty() const { return length == 0; }

  HRESULT Append(const char *more);
  void Clear();
  HRESULT Assign(const char *value);
  // Negative, 0 or positive, ignoring case; an empty string equals a null text.
  int Compare(const char *other) const;
  HRESULT Format(const char *format, ...) TAV_PRINTF_FORMAT(2, 3);
  HRESULT FormatV(const char *format, va_list args);
  // Splits the text as a path (drive, directory with its trailing
  // separator, name, extension with its dot). An empty string leaves the
  // four outputs untouched.
  void SplitPath(CHeapString &drive, CHeapString &directory, CHeapString &name,
                 CHeapString &extension) const;

 private:
  // Makes room for n characters, the terminating zero included.
  HRESULT Grow(uint64_t n);

  char *text;
  uint64_t capacity;
  uint64_t length;
};

// An upper bound of the length printf-style formatting gives; never below
// the real length.
uint64_t EstimateFormattedLength(const char *format, va_list args);
