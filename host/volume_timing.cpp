/*
 * Measures how long a volume plays, in ticks of 90 kHz. TimedFamilyOf sorts a format code into a
 * family, and TimeVolume opens the file and picks the method for it: time stamps from both ends
 * for program and transport streams, a frame count for bare video, the header for AVI, and a walk
 * through the container for Matroska and MP4. A volume that cannot be opened or timed gives a
 * VolumeTiming whose `known` was not set to true here.
 */
#include "host/volume_timing.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <vector>

#include "media/access_unit.h"
#include "media/ebml_clock.h"
#include "media/frame_duration.h"
#include "media/iso_clock.h"
#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "media/ts_packets.h"
#include "util/byte_codec.h"

namespace {

// How much of each end of a program or transport stream volume is read.
constexpr int64_t kEndBytes = 4 << 20;
// MPEG time stamps have 33 bits, so at 90 kHz they start again from 0 after about 26.5 hours.
constexpr int64_t kClockWrap = int64_t{1} << 33;

// The bytes of `file` from `offset` on, `size` at most.
bool ReadPart(std::ifstream &file, int64_t offset, size_t size, std::vector<uint8_t> &bytes) {
  bytes.resize(size);
  // A read that met the end of the file leaves the stream failed, and seekg would then fail too.
  file.clear();
  if (!file.seekg(offset)) return false;
  file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
  // The buffer shrinks to what was read. Past the end it is empty yet the answer is true, so loops
  // over a file must also test for empty.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return true;
}

// Presentation times by stream, read from one part of a volume.
struct StampsSeen {
  std::map<int, std::vector<int64_t>> byStream;  // stream key -> PTS in order met
  int firstStream = -1;                          // the first stream met with a PTS
  int video = -1;                                // a video stream met
  void Add(int stream, int64_t pts, bool isVideo) {
    if (firstStream < 0) firstStream = stream;
    if (isVideo && video < 0) video = stream;
    byStream[stream].push_back(pts);
  }
  // Video is preferred even when another stream was met first; -1 means no stream had a stamp.
  int Chosen() const { return video >= 0 ? video : firstStream; }
};

void ReadTsStamps(const std::vector<uint8_t> &bytes, StampsSeen &seen) {
  const TsLayoutMatch match = FindTsLayout(bytes.data(), bytes.size(), 4);
  if (match.layout.packetBytes == 0) return;
  const size_t packetBytes = match.layout.packetBytes;
  // Steps from the first aligned packet, so a part that begins in the middle of a packet still
  // works, and a cut packet at the end is left out. An unreadable packet is passed over without
  // losing the alignment.
  for (size_t at = match.firstPacket; at + packetBytes <= bytes.size(); at += packetBytes) {
    TsPacket packet;
    if (!ReadTsPacket(bytes.data() + at, match.layout, &packet)) continue;
    PesHeader pes;
    if (packet.unitStart && packet.hasPayload &&
        ReadPesHeader(bytes.data() + at + packet.payload, packetBytes - packet.payload, &pes) && pes.hasPts) {
      // Streams are keyed by PID; stream ids 0xE0 to 0xEF are MPEG video.
      seen.Add(packet.pid, pes.pts, pes.streamId >= 0xE0 && pes.streamId <= 0xEF);
    }
  }
}

void ReadPsStamps(const std::vector<uint8_t> &bytes, StampsSeen &seen) {
  const uint8_t *data = bytes.data();
  const size_t size = bytes.size();
  // The search begins at the first pack found, so the tail may start anywhere in a pack. Each
  // further search starts where the walk of the last pack ended.
  for (size_t pack = FindPackStart(data, size, 0); pack != kNoUnit;
       pack = FindPackStart(data, size, PackWalkEnd(data, size, pack))) {
    WalkPackPackets(data, size, pack, [&](size_t unit) {
      const uint8_t id = data[unit + 3];
      if (!IsTimeStampedId(id)) return true;
      const PacketStamps stamps = ReadPacketStamps(data, size, unit);
      if (stamps.kind != kNoStamps) seen.Add(id, stamps.pts, IsVideoStreamId(id));
      // True keeps the walk going, also past packets without stamps.
      return true;
    });
  }
}

// The time from the lowest stamp of `head` to the highest of `tail`, plus
// the smallest step between stamps (one frame).
VolumeTiming SpanOf(const std::vector<int64_t> &head, const std::vector<int64_t> &tail) {
  VolumeTiming timing;
  if (head.empty() || tail.empty()) return timing;
  const int64_t first = *std::min_element(head.begin(), head.end());
  std::vector<int64_t> last(tail);
  // Stamps that wrapped past 2^33 after the first count on from it.
  for (int64_t &value : last) {
    // Half the clock separates a wrap from a stamp that is merely out of order. With a first stamp
    // of 8589930000, a tail stamp of 5000 becomes 8589939592, which is 9592 ticks later.
    if (value < first - kClockWrap / 2) value += kClockWrap;
  }
  // Stamps are stored in decoding order, so they are sorted before gaps are taken. A lowest head
  // stamp of 9000 and tail stamps 90000, 97200, 93600 give a step of 3600 and a duration of 97200
  // - 9000 + 3600 = 91800.
  std::sort(last.begin(), last.end());
  int64_t step = 0;
  for (size_t i = 1; i < last.size(); ++i) {
    const int64_t gap = last[i] - last[i - 1];
    if (gap > 0 && (step == 0 || gap < step)) step = gap;
  }
  timing.duration = last.back() - first + step;
  timing.known = timing.duration > 0;
  return timing;
}

VolumeTiming TimeMpeg(std::ifstream &file, int64_t size, bool transport) {
  std::vector<uint8_t> head, tail;
  if (!ReadPart(file, 0, static_cast<size_t>(std::min(size, kEndBytes)), head)) return {};
  // A file of 10 MiB has its tail read from 6 MiB on. At 4 MiB or less both parts are the whole
  // file, which does no harm since the lowest and highest stamps are what count.
  const int64_t tailAt = size > kEndBytes ? size - kEndBytes : 0;
  if (!ReadPart(file, tailAt, static_cast<size_t>(size - tailAt), tail)) return {};
  StampsSeen first, last;
  if (transport) {
    ReadTsStamps(head, first);
    ReadTsStamps(tail, last);
  } else {
    ReadPsStamps(head, first);
    ReadPsStamps(tail, last);
  }
  const int chosen = first.Chosen();
  // Both ends must be measured on the same stream, so one that is missing from the tail leaves the
  // volume untimed.
  if (chosen < 0 || last.byStream.count(chosen) == 0) return {};
  VolumeTiming timing = SpanOf(first.byStream[chosen], last.byStream[chosen]);
  for (const auto &[stream, stamps] : first.byStream) {
    (void)stream;
    // Each stream's first stamp in the volume.
    if (!stamps.empty() && (timing.start < 0 || stamps.front() < timing.start)) timing.start = stamps.front();
  }
  // The span of all streams together, from that start: to the followed
  // stream's end, or to the last stamp of another stream (whose packets may
  // hold several frames each, so no step is added to it).
  const std::vector<int64_t> &chosenFirst = first.byStream[chosen];
  // If the followed stream starts at 9000 and lasts 91800, the end is 100800. Another stream's
  // last stamp of 102000 moves it there, and with a start of 7200 the span is 94800.
  int64_t end = *std::min_element(chosenFirst.begin(), chosenFirst.end()) + timing.duration;
  for (const auto &[stream, stamps] : last.byStream) {
    if (stream == chosen) continue;
    // Uses the same half-clock test as SpanOf, measured from the start of all streams.
    for (int64_t value : stamps) end = std::max(end, value < timing.start - kClockWrap / 2 ? value + kClockWrap : value);
  }
  if (timing.start >= 0 && end > timing.start) timing.span = end - timing.start;
  return timing;
}

VolumeTiming TimeVideo(std::ifstream &file) {
  std::vector<uint8_t> part;
  std::vector<AccessUnitStart> found;
  CVideoAccessUnits units;
  int64_t frames = 0;
  int64_t ticks = 0;
  for (int64_t at = 0; ReadPart(file, at, 1 << 20, part) && !part.empty(); at += static_cast<int64_t>(part.size())) {
    // The guess is repeated for each part until a codec is known. After that the scanner is not
    // reset, so its state carries over from part to part.
    if (units.Codec() == VideoCodec::kUnknown) units.Reset(GuessVideoCodec(part.data(), part.size()));
    // The first frame duration found holds for the whole volume; the default stands in when no
    // part tells one.
    if (ticks == 0) ticks = VideoFrameTicks(units.Codec(), part.data(), part.size());
    // Cleared so that frames of earlier parts are not counted again.
    found.clear();
    units.Scan(part.data(), part.size(), &found);
    frames += static_cast<int64_t>(found.size());
  }
  VolumeTiming timing;
  // 250 frames of 3600 ticks make 900000 ticks, which is 10 seconds.
  timing.duration = frames * (ticks != 0 ? ticks : kDefaultVideoFrameTicks);
  timing.known = frames > 0;
  return timing;
}

VolumeTiming TimeAvi(std::ifstream &file) {
  // RIFF AVI, LIST hdrl, avih: microseconds per frame and total frames.
  std::vector<uint8_t> head;
  if (!ReadPart(file, 0, 64, head) || head.size() < 64) return {};
  const uint8_t *p = head.data();
  // The offsets are fixed: 12 bytes of RIFF header and 12 of LIST put avih at 24, and its fields
  // start at 32 after an 8-byte chunk header. A file laid out differently is left untimed.
  if (GetLE32(p) != 0x46464952 || GetLE32(p + 24) != 0x68697661) return {};  // "RIFF", "avih"
  const int64_t microseconds = GetLE32(p + 32);
  const int64_t frames = GetLE32(p + 48);
  VolumeTiming timing;
  // A microsecond is 9/100 of a tick. Dividing last keeps the fractions: 33367 microseconds for
  // 300 frames give 900909 ticks, while rounding each frame to 3003 would give 900900.
  timing.duration = microseconds * frames * 9 / 100;
  timing.known = timing.duration > 0;
  return timing;
}

// A container volume walked whole by `Clock`, its skippable bodies passed
// over.
template <typename Clock>
VolumeTiming TimeContainer(std::ifstream &file, bool fragments) {
  Clock clock;
  std::vector<StreamStamp> stamps;
  std::vector<uint8_t> part;
  for (int64_t at = 0; ReadPart(file, at, 64 << 10, part) && !part.empty();) {
    clock.Feed(part.data(), part.size(), &stamps);
    at += static_cast<int64_t>(part.size());
    const uint64_t skip = clock.Skippable();
    // The clock must be told of the jump so that its position matches the next bytes fed. After
    // 65536 bytes from offset 0 and a skip of 1000000, reading goes on at 1065536.
    clock.Skip(skip);
    at += static_cast<int64_t>(skip);
  }
  VolumeTiming timing;
  if (stamps.empty()) return timing;
  int64_t first = INT64_MAX, last = INT64_MIN, end = INT64_MIN;
  std::vector<int64_t> times;
  for (const StreamStamp &stamp : stamps) {
    first = std::min(first, stamp.ticks);
    last = std::max(last, stamp.ticks);
    // The stamp that begins last need not end last, so the latest end is tracked apart from the
    // latest start.
    end = std::max(end, stamp.ticks + stamp.span);
    times.push_back(stamp.ticks);
  }
  if (!fragments) {
    // Blocks tell no duration: the last one lasts the smallest step.
    std::sort(times.begin(), times.end());
    // Times of all streams are mixed here, and equal ones give a gap of 0 that does not count.
    // Times 0, 7200 and 3600 give a step of 3600 and an end of 10800.
    int64_t step = 0;
    for (size_t i = 1; i < times.size(); ++i) {
      const int64_t gap = times[i] - times[i - 1];
      if (gap > 0 && (step == 0 || gap < step)) step = gap;
    }
    end = last + step;
  }
  timing.start = first;
  timing.duration = end - first;
  timing.span = timing.duration;
  timing.known = timing.duration > 0;
  return timing;
}

}  // namespace

// The first test that matches decides, so exact codes for bare video are tried before the wider
// family tests; reordering could move a code that satisfies two of them.
TimedFamily TimedFamilyOf(DWORD code) {
  if (IsTransportStreamFormat(code)) return TimedFamily::kTransport;
  if (code == kFormatMpeg1Video || code == kFormatMpeg2Video || code == kFormatMpeg4Video) return TimedFamily::kVideo;
  const DWORD family = StreamFormatFamilyOf(code);
  if (IsMpegProgramFamily(family)) return TimedFamily::kProgram;
  if (family == kFamilyAvi) return TimedFamily::kAvi;
  if (IsMatroskaFormat(code)) return TimedFamily::kMatroska;
  if (code == kFormatFragmentedMp4) return TimedFamily::kMp4;
  return TimedFamily::kOther;
}

VolumeTiming TimeVolume(const std::string &path, TimedFamily family) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  VolumeTiming timing;
  {
    // The file was opened at its end, so the position is its size. The readers seek for themselves
    // before reading.
    const int64_t size = static_cast<int64_t>(file.tellg());
    switch (family) {
      case TimedFamily::kProgram: timing = TimeMpeg(file, size, false); break;
      case TimedFamily::kTransport: timing = TimeMpeg(file, size, true); break;
      case TimedFamily::kVideo: timing = TimeVideo(file); break;
      case TimedFamily::kAvi: timing = TimeAvi(file); break;
      case TimedFamily::kMatroska: timing = TimeContainer<CEbmlClock>(file, false); break;
      case TimedFamily::kMp4: timing = TimeContainer<CIsoClock>(file, true); break;
      case TimedFamily::kOther: break;
    }
  }
  return timing;
}
