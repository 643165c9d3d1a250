/*
 * Grows one volume's address list, reporting a failed allocation as false, and sorts it so that
 * equal offsets keep their appended order.
 */
#include "pack/avi_address.h"

#include <algorithm>

bool CAviAddressList::Append(const AviAddress &address) {
  try {
    items.push_back(address);
  } catch (...) {
    return false;
  }
  return true;
}

void CAviAddressList::Sort() {
  std::stable_sort(items.begin(), items.end(),
                   [](const AviAddress &a, const AviAddress &b) { return a.physical < b.physical; });
}
