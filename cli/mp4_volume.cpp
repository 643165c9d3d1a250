/*
 * Steps from box header to box header, loading only moov and moof bodies. The moov gives the track
 * to follow and its time scale, so it has to come ahead of the fragments whose times are wanted. A
 * header that cannot be read ends the walk, and what was gathered so far stays in the entry.
 */
#include "cli/mp4_volume.h"

#include <fstream>
#include <vector>

#include "media/iso_boxes.h"

namespace {

// The largest moov or moof read whole.
constexpr uint64_t kLargestReadBox = 16ull << 20;

// False for a box that has no size of its own, is over the limit or is cut short; such a moof is
// not counted as a fragment.
bool ReadBody(std::ifstream &in, uint64_t at, const IsoBoxHeader &box, std::vector<uint8_t> &body) {
  if (box.toEnd || box.size > kLargestReadBox) return false;
  body.resize(static_cast<size_t>(box.size - box.headerBytes));
  in.clear();
  return static_cast<bool>(in.seekg(static_cast<std::streamoff>(at + box.headerBytes))) &&
         static_cast<bool>(in.read(reinterpret_cast<char *>(body.data()), static_cast<std::streamsize>(body.size())));
}

}  // namespace

void DescribeMp4Volume(const std::string &file, VolumeEntry &entry) {
  entry.kind = VolumeEntry::Kind::kMp4;
  std::ifstream in(file, std::ios::binary);
  IsoMovie movie;
  uint32_t track = 0;
  std::vector<uint8_t> body;
  uint64_t at = 0;
  const uint64_t size = static_cast<uint64_t>(entry.size);
  while (at + 8 <= size) {
    uint8_t bytes[16] = {};
    in.clear();
    if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(reinterpret_cast<char *>(bytes), 8)) break;
    // A 32-bit size of 1 means that the real size follows as 64 bits. Those bytes are read only
    // then, since a small box at the file's end may have none behind it.
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1 && !in.read(reinterpret_cast<char *>(bytes + 8), 8))
      break;
    IsoBoxHeader box;
    if (ReadIsoBoxHeader(bytes, sizeof bytes, &box) != IsoHeaderRead::kBox) break;
    if (box.type == IsoType("moov") && ReadBody(in, at, box, body)) {
      ReadIsoMovie(body.data(), body.size(), &movie);
      track = movie.VideoTrack();
      if (track == 0 && !movie.tracks.empty()) track = movie.tracks.front().id;
    } else if (box.type == IsoType("moof") && ReadBody(in, at, box, body)) {
      IsoFragment fragment;
      ReadIsoFragment(body.data(), body.size(), movie, &fragment);
      ++entry.fragments;
      const IsoTrackFragment *times = fragment.Track(track);
      const IsoTrack *known = movie.Track(track);
      if (times != nullptr && times->hasDecodeTime && known != nullptr && known->timeScale != 0) {
        const double scale = known->timeScale;
        // The first time is set once and the last overwritten by each fragment. At 90000 ticks a
        // second, a decode time of 180000 with an offset of 45000 gives 2.5 s.
        if (!entry.hasDecodeTimes) entry.firstDecode = static_cast<double>(times->decodeTime) / scale;
        entry.hasDecodeTimes = true;
        entry.lastDecode = static_cast<double>(times->decodeTime + times->lastDecodeOffset) / scale;
      }
    }
    if (box.toEnd) break;
    at += box.size;
  }
}
