// A growable list of logical stream positions (signed 64-bit) on the
// process heap. Appending doubles the block when it is full; a failed
// growth keeps the list as it was and answers false. Nothing throws.
#pragma once

#include <cstdint>

class CPositionList {
 public:
  CPositionList();
  ~CPositionList();
  CPositionList(const CPositionList &) = delete;
  CPositionList &operator=(const CPositionList &) = delete;

  bool Append(int64_t position);
  // Appends unless the list already holds `position`.
  bool AppendUnique(int64_t position);
  bool Contains(int64_t position) const;
  // Removes the entry at `index`, keeping the order of the others.
  void RemoveAt(uint32_t index);
  void Clear() { count = 0; }

  uint32_t Count() const { return count; }
  int64_t At(uint32_t index) const { return items[index]; }
  const int64_t *Data() const { return items; }

 private:
  int64_t *items;
  uint32_t count;
  uint32_t capacity;
};
