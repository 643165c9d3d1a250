/*
 * Keeps the latest distances in a ring that overwrites its oldest slot once full.
 */
#include "pack/random_access_spacing.h"

#include <algorithm>

void CRandomAccessSpacing::Reset() { *this = CRandomAccessSpacing{}; }

void CRandomAccessSpacing::Note(int64_t position) {
  if (last >= 0 && position <= last) return;
  if (last >= 0) {
    distances[next] = position - last;
    next = (next + 1) % kSpacingWindow;
    if (count < kSpacingWindow) ++count;
  }
  last = position;
}

int64_t CRandomAccessSpacing::Widest() const {
  // Slots fill from index 0, so the first count of them are the used ones, whether or not the ring
  // is full.
  return count == 0 ? 0 : *std::max_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(count));
}
