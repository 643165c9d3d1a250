/*
 * Keeps a 16-bit string in a process-heap block, filled by Append or by converting a narrow
 * string. Lengths and capacity count characters; only the heap and memmove calls use bytes.
 */
#include "util/wide_heap_string.h"

#include <cstring>

#include "util/system_queries.h"

namespace {
const WCHAR emptyWide[1] = {0};

uint64_t WideLength(const WCHAR *text) {
  uint64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}
}  // namespace

CWideHeapString::CWideHeapString() : text(nullptr), capacity(0), length(0) {}

CWideHeapString::CWideHeapString(const CHeapString &narrow) : CWideHeapString() {
  // NarrowToWide returns a new[] array, while the string owns a HeapAlloc block, so the text is
  // copied by Append and the array is released with delete[].
  WCHAR *converted = NarrowToWide(narrow.Text());
  if (converted != nullptr) {
    Append(converted);
    delete[] converted;
  }
}

CWideHeapString::~CWideHeapString() {
  if (text != nullptr) HeapFree(GetProcessHeap(), 0, text);
}

const WCHAR *CWideHeapString::Text() const { return text ? text : emptyWide; }

HRESULT CWideHeapString::Grow(uint64_t n) {
  if (capacity >= n) return S_OK;
  uint64_t rounded = (n + 63) / 64 * 64;
  uint64_t newCapacity = rounded < 64 ? 64 : rounded;
  // Dividing the limit keeps the multiplication below from overflowing. For n = 65 the capacity is
  // 128 characters, or 256 bytes.
  if (newCapacity > SIZE_MAX / sizeof(WCHAR)) return E_OUTOFMEMORY;
  SIZE_T bytes = static_cast<SIZE_T>(newCapacity * sizeof(WCHAR));
  void *block = text == nullptr ? HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes)
                                : HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, text, bytes);
  if (block == nullptr) return E_OUTOFMEMORY;
  text = static_cast<WCHAR *>(block);
  capacity = newCapacity;
  return S_OK;
}

HRESULT CWideHeapString::Append(const WCHAR *more) {
  if (more == nullptr || more[0] == 0) return S_OK;
  uint64_t moreLength = WideLength(more);
  ptrdiff_t selfOffset = -1;
  // The offset, in characters, finds the source again if Grow moves the block.
  if (text != nullptr && more >= text && more < text + capacity) selfOffset = more - text;
  HRESULT status = Grow(length + 1 + moreLength);
  if (FAILED(status)) return status;
  const WCHAR *source = selfOffset >= 0 ? text + selfOffset : more;
  memmove(text + length, source, static_cast<size_t>(moreLength * sizeof(WCHAR)));
  text[length + moreLength] = 0;
  length = WideLength(text);
  return S_OK;
}
