/*
 * Folds bytes into a running digest, so splitting the calls changes nothing.
 */
#include "tests/e2e/judge/stream_tally.h"

void StreamTally::Add(const uint8_t *data, size_t length) {
  uint64_t h = digest;
  for (size_t i = 0; i < length; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  digest = h;
  bytes += length;
}
