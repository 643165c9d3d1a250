// Feeds arbitrary bytes to the Matroska splitter as the write path does:
// writes of varying length, each offered again from where the splitter
// stopped taking, near the boundary once the room is low, writes that go
// back over the stream now and then. No cut may leave more in a volume
// than its room, no write may grow, and a finish over the notes it took
// stays inside the volumes it is given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pack/mkv_finish.h"
#include "pack/mkv_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t step = 16 + static_cast<size_t>(data[0]) * 61;
  const int64_t volumeRoom = (static_cast<int64_t>(data[1]) << 8) + 512;
  std::vector<uint8_t> stream(data + 2, data + size);
  CMkvSplitter splitter;
  std::vector<int64_t> starts = {0};
  int64_t room = volumeRoom;
  size_t taken = 0;
  int idle = 0;
  while (taken < stream.size() && idle < 4) {
    const size_t offered = stream.size() - taken < step ? stream.size() - taken : step;
    const bool flush = idle >= 2 || taken + offered == stream.size();
    uint32_t length = static_cast<uint32_t>(offered);
    const bool nearEnd = room < volumeRoom / 2 || room < static_cast<int64_t>(2 * offered);
    const bool empty = static_cast<int64_t>(taken) == starts.back();
    const bool split = splitter.Scan(stream.data() + taken, &length, nearEnd, flush, room, empty);
    if (length > offered) std::abort();
    // The bytes up to a cut fit, unless one element fits in no volume.
    if (split && static_cast<int64_t>(length) > room) std::abort();
    if (!split && nearEnd && static_cast<int64_t>(length) > room) std::abort();
    for (const MkvPatch &patch : splitter.TakePatches()) {
      if (patch.position < 0 || static_cast<size_t>(patch.position) + patch.bytes.size() > taken + length) std::abort();
    }
    // A write that goes back over what was taken.
    if (taken > 8 && (data[taken % size] & 0x0F) == 0) {
      std::vector<uint8_t> again(stream.begin() + static_cast<long>(taken - 8), stream.begin() + static_cast<long>(taken));
      splitter.KeepPatchesIn(again.data(), static_cast<uint32_t>(again.size()), taken - 8);
    }
    taken += length;
    room -= static_cast<int64_t>(length);
    if (split) {
      starts.push_back(static_cast<int64_t>(taken));
      room = volumeRoom;
    }
    idle = length == 0 && !split ? idle + 1 : 0;
  }
  // The finish writes only inside or right behind each volume.
  const size_t head = splitter.VolumeHeaderSize();
  std::vector<int64_t> ends;
  for (size_t v = 0; v < starts.size(); ++v) {
    ends.push_back(v + 1 < starts.size() ? starts[v + 1] : static_cast<int64_t>(taken));
  }
  MkvSetAccess access;
  access.volumes = static_cast<int32_t>(starts.size());
  access.start = [&](int32_t v) { return starts[v]; };
  access.dataBytes = [&](int32_t v) { return ends[v] - starts[v]; };
  access.headBytes = head;
  access.write = [&](int32_t v, int64_t offset, const std::vector<uint8_t> &bytes) {
    const int64_t physical = (v == 0 ? 0 : static_cast<int64_t>(head)) + ends[v] - starts[v];
    if (offset < 0 || offset > physical) { fprintf(stderr, "v=%d off=%lld phys=%lld n=%zu head=%zu\n", v, (long long)offset, (long long)physical, bytes.size(), head); std::abort(); }
    return true;
  };
  CMkvFinisher finisher(splitter.Records(), access);
  finisher.FinishVolumes();
  return 0;
}
