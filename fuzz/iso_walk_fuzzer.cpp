// Feeds arbitrary bytes to the ISO box readers and to the fragmented MP4
// splitter as the write path does: writes of varying length, each offered
// again from where the splitter stopped taking, the room of a volume
// shrinking as bytes are taken. No volume may take more than its room, and
// a write is never lengthened; how the last volume is mended at the end
// stays inside it. The splitter rewrites bytes in place (mfra, base data
// offsets, divided fragments), so it works on a copy. The bytes are also
// read as one fragment (a moof, then its mdat) and divided and trimmed
// wherever that is offered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/iso_boxes.h"
#include "pack/mp4_fragment_cut.h"
#include "pack/mp4_split.h"

namespace {

void DivideAsOneFragment(const uint8_t *data, size_t size, const IsoMovie &movie) {
  IsoBoxHeader moof, mdat;
  if (ReadIsoBoxHeader(data, size, &moof) != IsoHeaderRead::kBox || moof.toEnd || moof.size > size) return;
  const size_t mdatAt = static_cast<size_t>(moof.size);
  if (ReadIsoBoxHeader(data + mdatAt, size - mdatAt, &mdat) != IsoHeaderRead::kBox) return;
  CMp4FragmentCut cut;
  if (!cut.Read(data, mdatAt, 0, mdat, mdatAt, movie)) return;
  for (uint32_t track = 0; track < 3; ++track) {
    for (uint64_t point : cut.SyncPoints(track)) {
      std::vector<uint8_t> bytes(data, data + size);
      std::vector<uint8_t> rest;
      if (cut.Divide(point, 1 << 14, bytes.data(), bytes.data() + mdatAt, &rest) && rest.size() > (1 << 14)) {
        std::abort();
      }
      uint32_t samples = 0;
      cut.Trim(point + 1, bytes.data(), bytes.data() + mdatAt, &samples);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  IsoLayoutOf(data + 2, size - 2);
  IsoMovie movie;
  ReadIsoMovie(data + 2, size - 2, &movie);
  IsoFragment fragment;
  ReadIsoFragment(data + 2, size - 2, movie, &fragment);
  IsoBaseDataOffsetFields(data + 2, size - 2);
  DivideAsOneFragment(data + 2, size - 2, movie);

  // The first two bytes choose the write length and the volume's room.
  const size_t step = 16 + static_cast<size_t>(data[0]) * 61;
  const int64_t volumeRoom = (static_cast<int64_t>(data[1]) << 11) + 4096;
  std::vector<uint8_t> stream(data + 2, data + size);
  CMp4Splitter splitter;
  size_t taken = 0;
  int64_t filled = 0;
  size_t offered = step;
  int idle = 0;
  while (taken < stream.size() && idle < 24) {
    const size_t left = stream.size() - taken;
    const size_t now = left < offered ? left : offered;
    const bool flush = now == left;
    uint32_t length = static_cast<uint32_t>(now);
    const int64_t head = splitter.Cuts() != 0 ? splitter.VolumeHeaderSize() : 0;
    const bool split = splitter.Scan(stream.data() + taken, &length, false, flush, volumeRoom - head - filled);
    if (length > now) std::abort();
    taken += length;
    filled += length;
    if (filled + head > volumeRoom) std::abort();
    if (split) filled = 0;
    // What was left is offered again with more behind it.
    offered = length == 0 && !split ? offered * 2 : step;
    idle = length == 0 && !split ? idle + 1 : 0;
  }
  if (taken != stream.size()) std::abort();
  const int64_t head = splitter.Cuts() != 0 ? splitter.VolumeHeaderSize() : 0;
  CMp4Splitter::Ending ending;
  if (splitter.EndingOf(head + filled, &ending)) {
    for (const auto &write : ending.writes) {
      if (write.first < 0 || write.first + static_cast<int64_t>(write.second.size()) > head + filled) std::abort();
    }
    if (ending.keep > head + filled) std::abort();
  }
  return 0;
}
