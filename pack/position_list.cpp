/*
 * Keeps stream positions in one heap block, with `count` marking the used part and `capacity` the
 * allocated part, so removing or clearing entries keeps the memory for later appends.
 */
#include "pack/position_list.h"

#include <cstring>

#include "platform/win32.h"

CPositionList::CPositionList() : items(nullptr), count(0), capacity(0) {}

CPositionList::~CPositionList() {
  if (items != nullptr) HeapFree(GetProcessHeap(), 0, items);
}

bool CPositionList::Append(int64_t position) {
  if (count == capacity) {
    // Sizes run 16, 32, 64 and on; doubling 0x80000000 wraps to 0, which the next test refuses.
    uint32_t grown = capacity == 0 ? 16 : capacity * 2;
    if (grown <= capacity) return false;
    SIZE_T bytes = static_cast<SIZE_T>(grown) * sizeof(int64_t);
    void *block = items == nullptr ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                   : HeapReAlloc(GetProcessHeap(), 0, items, bytes);
    // A failed HeapReAlloc leaves the old block valid, so `items` and `capacity` must stay
    // untouched here.
    if (block == nullptr) return false;
    items = static_cast<int64_t *>(block);
    capacity = grown;
  }
  items[count++] = position;
  return true;
}

bool CPositionList::AppendUnique(int64_t position) {
  return Contains(position) || Append(position);
}

bool CPositionList::Contains(int64_t position) const {
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] == position) return true;
  }
  return false;
}

void CPositionList::RemoveAt(uint32_t index) {
  if (index >= count) return;
  // Source and target overlap, hence memmove.
  std::memmove(items + index, items + index + 1, (count - index - 1) * sizeof(int64_t));
  --count;
}
