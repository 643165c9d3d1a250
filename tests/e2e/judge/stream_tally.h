// What a payload walk counts for one elementary stream: its bytes, its units
// (packets or chunks) and a digest of the bytes in order, so two walks agree
// only when the same bytes came in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Every kCheckpointBytes of payload the digest so far is kept, so that two
// tallies tell where they part.
constexpr uint64_t kCheckpointBytes = 4096;

struct StreamTally {
  uint64_t bytes = 0;
  uint64_t units = 0;
  uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  std::vector<uint64_t> checkpoints;        // the digest after each kCheckpointBytes

  void Add(const uint8_t *data, size_t length);
  bool SamePayload(const StreamTally &other) const { return bytes == other.bytes && digest == other.digest; }
  // Where the payloads part: both are equal up to this byte at least, and
  // differ within the kCheckpointBytes after it (or one ends there). Only
  // for tallies whose payloads differ.
  uint64_t FirstDifference(const StreamTally &other) const;
};

// The streams of a walk by name ("0xe0", "pid0x0100", "00", ...).
using StreamTallies = std::map<std::string, StreamTally>;
