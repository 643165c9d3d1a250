// Where a chunk the AVI rebuild patches lies in one volume's file.
//
// The rebuild meets two kinds of address. A header-area address belongs to
// a chunk the multiplexer wrote into the reserved header area at the start
// of the stream (logical position below the header length H); every volume
// carries a copy of that area, so the chunk lies at the same offset in
// every file. A stream address belongs to a chunk written behind the header
// area; in a later volume it lies H bytes past its offset from the volume's
// logical start. The kind is decided by where the chunk was recorded, not
// by its distance from a volume's start, so a chunk of the stream right
// behind a split is never taken for a header chunk.
#pragma once

#include <cstdint>
#include <vector>

struct AviAddress {
  int64_t position = 0;  // logical position as recorded
  int64_t physical = 0;  // offset in the volume's file
  bool headerArea = false;
};

// A volume's addresses in ascending physical order.
class CAviAddressList {
 public:
  // False when memory runs out (the list stays as it was).
  bool Append(const AviAddress &address);
  // Sorts by physical offset.
  void Sort();
  void Clear() { items.clear(); }
  uint32_t Count() const { return static_cast<uint32_t>(items.size()); }
  const AviAddress &At(uint32_t index) const { return items[index]; }

 private:
  std::vector<AviAddress> items;
};

// The offset in volume `volume`'s file of logical position `position`
// recorded outside (false) or inside (true) the header area; `start` is
// the volume's logical start and `header` the header length.
inline int64_t PhysicalOffsetOf(int64_t position, bool headerArea, int32_t volume, int64_t start,
                                int64_t header) {
  if (headerArea) return position;
  return position - start + (volume > 0 ? header : 0);
}
