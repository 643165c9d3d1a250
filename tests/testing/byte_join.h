// The bytes of several parts one after another, for the tests' builders of
// container fixtures (ISO boxes, EBML elements).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t> &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
