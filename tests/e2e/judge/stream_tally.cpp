#include "tests/e2e/judge/stream_tally.h"

#include <algorithm>

void StreamTally::Add(const uint8_t *data, size_t length) {
  while (length != 0) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length, kCheckpointBytes - bytes % kCheckpointBytes));
    uint64_t h = digest;
    for (size_t i = 0; i < piece; ++i) {
      h ^= data[i];
      h *= 0x100000001b3ull;
    }
    digest = h;
    bytes += piece;
    data += piece;
    length -= piece;
    if (bytes % kCheckpointBytes == 0) checkpoints.push_back(digest);
  }
}

uint64_t StreamTally::FirstDifference(const StreamTally &other) const {
  size_t common = std::min(checkpoints.size(), other.checkpoints.size());
  for (size_t i = 0; i < common; ++i) {
    if (checkpoints[i] != other.checkpoints[i]) return i * kCheckpointBytes;
  }
  return common * kCheckpointBytes;
}
