// A growable block of elements on the process heap.
//
// CKorBasicBuffer<T, kInitialElements, kGrowthElements>: the block starts
// with room for kInitialElements (none when 0) and Reserve grows it to the
// needed element count rounded up to a multiple of kGrowthElements (1:
// exactly what is needed). A failed growth keeps the old block and capacity.
// CKorByteBuffer is the byte form the pack manager uses for collected stream
// headers: no initial block, exact growth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win32.h"

template <typename T, uint32_t kInitialElements, uint32_t kGrowthElements>
class CKorBasicBuffer {
  static_assert(std::is_trivially_copyable_v<T>, "the buffer moves elements as bytes");
  static_assert(kGrowthElements != 0, "growth step must be at least one element");

 public:
  CKorBasicBuffer() : data(nullptr), capacity(0) {
    if (kInitialElements != 0) Reserve(kInitialElements);
  }
  virtual ~CKorBasicBuffer() {
    if (data != nullptr) HeapFree(GetProcessHeap(), 0, data);
    data = nullptr;
    capacity = 0;
  }
  CKorBasicBuffer(const CKorBasicBuffer &) = delete;
  CKorBasicBuffer &operator=(const CKorBasicBuffer &) = delete;

  // Makes room for `count` elements; the contents up to the old capacity
  // stay. True when the room is there.
  bool Reserve(uint64_t count) {
    uint64_t elements = (count + kGrowthElements - 1) / kGrowthElements * kGrowthElements;
    // No block can be larger than PTRDIFF_MAX bytes.
    if (elements < count || elements > PTRDIFF_MAX / sizeof(T)) return false;
    uint64_t bytes = elements * sizeof(T);
    if (bytes <= capacity) return true;
    void *grown = data == nullptr ? HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes))
                                  : HeapReAlloc(GetProcessHeap(), 0, data, static_cast<SIZE_T>(bytes));
    if (grown == nullptr) return false;
    data = static_cast<T *>(grown);
    capacity = bytes;
    return true;
  }

  T *GetData() { return data; }
  const T *GetData() const { return data; }
  // In bytes.
  uint64_t GetCapacity() const { return capacity; }

 private:
  T *data;
  uint64_t capacity;
};

class CKorByteBuffer : public CKorBasicBuffer<unsigned char, 0, 1> {};
