// Feeds arbitrary bytes to the transport stream splitter as the write path
// does: writes of varying length, each offered again from where the
// splitter stopped taking, with the room shrinking as bytes are taken and
// every kind of cut in play. The splitter rewrites bytes in place (packets
// moved in front of a cut), so it works on a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pack/ts_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the write length and the room of the first
  // volume, and of later ones.
  const size_t step = 64 + static_cast<size_t>(data[0]) * 97;
  int64_t room = (static_cast<int64_t>(data[1]) << 14) + 4096;
  std::vector<uint8_t> stream(data + 2, data + size);
  CTsSplitter splitter;
  size_t taken = 0;
  int idle = 0;
  while (taken < stream.size() && idle < 4) {
    const size_t offered = stream.size() - taken < step ? stream.size() - taken : step;
    const bool flush = idle >= 2 || taken + offered == stream.size();
    uint32_t length = static_cast<uint32_t>(offered);
    const bool split = splitter.Scan(stream.data() + taken, &length, room < (5ll << 20), flush, room);
    if (length > offered) std::abort();
    const std::vector<uint8_t> &head = splitter.VolumeHeader();
    if (splitter.Layout().packetBytes != 0 && head.size() % splitter.Layout().packetBytes != 0) std::abort();
    taken += length;
    room -= static_cast<int64_t>(length);
    // A new volume: room enough to write a while before the next cut.
    if (split) room = (6ll << 20) + (static_cast<int64_t>(data[1]) << 12);
    idle = length == 0 && !split ? idle + 1 : 0;
  }
  return 0;
}
