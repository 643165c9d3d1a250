// What a payload walk counts for one elementary stream: its bytes, its units
// (packets or chunks) and a digest of the bytes in order, so two walks agree
// only when the same bytes came in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct StreamTally {
  uint64_t bytes = 0;
  uint64_t units = 0;
  uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits

  void Add(const uint8_t *data, size_t length);
  bool SamePayload(const StreamTally &other) const { return bytes == other.bytes && digest == other.digest; }
};

// The streams of a walk by name ("0xe0", "pid0x0100", "00", ...).
using StreamTallies = std::map<std::string, StreamTally>;
