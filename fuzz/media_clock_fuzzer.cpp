// Feeds arbitrary bytes to the media clock as the split schedule does: each
// write looked at, then a part of it taken, the rest offered again (each
// family's clock, the Matroska and MP4 walks too); and to
// the frame rate readers (MPEG sequence headers, H.264 SPS timing, audio
// frame headers). The clock's stamps must lie in the write, in order, and
// its time must never run back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/media_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const ClockSource kSources[] = {ClockSource::kPackScr, ClockSource::kTransportPcr,
                                         ClockSource::kVideoFrames, ClockSource::kAudioFrames,
                                         ClockSource::kMatroskaBlocks, ClockSource::kIsoFragments};
  static const VideoCodec kVideo[] = {VideoCodec::kMpegVideo, VideoCodec::kH264, VideoCodec::kHevc};
  static const AudioCodec kAudio[] = {AudioCodec::kMpegAudio, AudioCodec::kAc3, AudioCodec::kAac};
  const ClockSource source = kSources[data[0] % 6];
  const VideoCodec video = kVideo[(data[0] >> 2) % 3];
  const AudioCodec audio = kAudio[(data[0] >> 4) % 3];
  const size_t step = 16 + static_cast<size_t>(data[1]) * 37;
  const std::vector<uint8_t> stream(data + 2, data + size);

  (void)VideoFrameTicks(VideoCodec::kH264, stream.data(), stream.size());
  (void)VideoFrameTicks(VideoCodec::kMpegVideo, stream.data(), stream.size());
  (void)AudioFrameTicks(audio, stream.data(), stream.size());

  CMediaClock clock;
  clock.Reset(source, video, audio);
  size_t taken = 0;
  int64_t before = -1;
  while (taken < stream.size()) {
    const size_t offered = stream.size() - taken < step ? stream.size() - taken : step;
    const std::vector<ClockStamp> stamps = clock.Look(stream.data() + taken, offered, static_cast<int64_t>(taken));
    for (size_t i = 0; i < stamps.size(); ++i) {
      if (stamps[i].offset >= offered) std::abort();
      if (i > 0 && (stamps[i].offset < stamps[i - 1].offset || stamps[i].time < stamps[i - 1].time)) std::abort();
    }
    // Three quarters go out; the rest comes again with the next write.
    const size_t written = offered < 8 ? offered : offered * 3 / 4;
    clock.Take(stream.data() + taken, written);
    if (clock.Now() < before) std::abort();
    before = clock.Now();
    taken += written;
  }
  return 0;
}
