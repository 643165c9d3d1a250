/*
 * Backs the COM task allocator, the file-time clock, the interlocked counters and the BSTR calls
 * with the C and C++ standard libraries. A BSTR points just past a 32-bit byte count, so
 * SysStringLen and SysFreeString step back over that count to reach the start of the malloc block.
 * Both therefore need a pointer that came from SysAllocStringLen, directly or through
 * SysAllocString.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/posix/com.h"

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

// Asking for one byte instead of zero matters because realloc with size 0 may free the block and
// answer null.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }

HRESULT CoFileTimeNow(FILETIME *now) {
  if (now == nullptr) return E_POINTER;
  // 100 ns ticks between 1601-01-01 and the Unix epoch.
  constexpr uint64_t kEpochOffset = 116444736000000000ull;
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  // The clock's count is brought to nanoseconds, then to 100 ns ticks: one second past the epoch
  // adds 10,000,000.
  const uint64_t ticks =
      kEpochOffset +
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100);
  now->dwLowDateTime = static_cast<DWORD>(ticks);
  now->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return S_OK;
}

LONG InterlockedIncrement(LONG volatile *value) {
  return std::atomic_ref<LONG>(*const_cast<LONG *>(value)).fetch_add(1) + 1;
}

LONG InterlockedDecrement(LONG volatile *value) {
  return std::atomic_ref<LONG>(*const_cast<LONG *>(value)).fetch_sub(1) - 1;
}

// The block holds the byte length (32 bits), the text and a terminator.
BSTR SysAllocStringLen(const OLECHAR *text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  auto *block = static_cast<unsigned char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  const uint32_t stored = static_cast<uint32_t>(bytes);
  std::memcpy(block, &stored, sizeof stored);
  auto *result = reinterpret_cast<OLECHAR *>(block + sizeof(uint32_t));
  if (text != nullptr) {
    std::memcpy(result, text, bytes);
  } else {
    std::memset(result, 0, bytes);
  }
  // The terminator is not part of the stored count, so text with embedded zeros keeps its full
  // length.
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR *text) {
  if (text == nullptr) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t), sizeof bytes);
  return bytes / sizeof(OLECHAR);
}
