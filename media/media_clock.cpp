/*
 * Gives the stamps in a write their media time on one running clock, whatever the kind of stream.
 * Look fills stamps and raw side by side, one entry each per stamp, and works out the times on
 * trial; Take then makes the part that went out count and drops both lists. Scanners and container
 * walks are copied for the trial, so the originals move through the stream in Take alone. The
 * packet layout, PCR PID, frame duration and container base are learned in Look and stay learned
 * even if nothing is taken.
 */
#include "media/media_clock.h"

#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"

namespace {

constexpr int64_t kClockWrap = int64_t{1} << 33;
constexpr uint32_t kLayoutPackets = 3;

}  // namespace

void CMediaClock::Reset(ClockSource kind, VideoCodec videoCodec, AudioCodec audioCodec) {
  source = kind;
  taken = false;
  last = now = 0;
  layout = TsLayout{};
  packetPhase = 0;
  // Here and in containerBase -1 means not learned yet, as 0 does in frameTicks.
  pcrPid = -1;
  frames = 0;
  frameTicks = 0;
  video.Reset(videoCodec);
  audio.Reset(audioCodec);
  ebml.Reset();
  iso.Reset();
  containerBase = -1;
  following = false;
  stamps.clear();
  raw.clear();
}

int64_t CMediaClock::AdvanceContainer(int64_t value, int64_t *lastAfter) const {
  *lastAfter = value;
  if (!taken) return 0;
  const int64_t step = value - last;
  // The new value still becomes the last one, so the steps after the jump are measured from the
  // far side of it.
  if (step > kClockJumpTicks || step < -kClockJumpTicks) return now;  // a discontinuity
  if (step > 0) return now + step;
  *lastAfter = last;  // a frame shown before the one met last
  return now;
}

int64_t CMediaClock::Advance(int64_t value) {
  if (!taken) return 0;
  // The step is taken modulo 2^33, so a clock that wraps runs on: from 2^33 - 200 to 100 is a step
  // of 300. A step back turns into a huge one forward and is dropped by the limit below.
  int64_t step = (value - last) % kClockWrap;
  if (step < 0) step += kClockWrap;
  if (step > kClockJumpTicks) step = 0;  // a jump back (wrapped) or far ahead
  return now + step;
}

const std::vector<ClockStamp> &CMediaClock::Look(const uint8_t *data, size_t size, int64_t position) {
  stamps.clear();
  raw.clear();
  switch (source) {
    case ClockSource::kPackScr: LookAtPacks(data, size); break;
    case ClockSource::kTransportPcr: LookAtPackets(data, size, position); break;
    case ClockSource::kVideoFrames: LookAtVideo(data, size); break;
    case ClockSource::kAudioFrames: LookAtAudio(data, size); break;
    case ClockSource::kMatroskaBlocks:
    case ClockSource::kIsoFragments: LookAtContainer(data, size, position); break;
    case ClockSource::kNone: break;
  }
  // The media time of each stamp, as if the ones before it were written.
  const bool wasTaken = taken;
  // The loop below moves the clock from stamp to stamp, so that each builds on the one before. The
  // state is put back afterwards, because none of these bytes has gone out yet.
  const int64_t lastBefore = last;
  const int64_t nowBefore = now;
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (source == ClockSource::kPackScr || source == ClockSource::kTransportPcr) {
      stamps[i].time = Advance(raw[i]);
      now = stamps[i].time;
      last = raw[i];
      taken = true;
    } else if (IsContainer()) {
      int64_t lastAfter = 0;
      stamps[i].time = AdvanceContainer(raw[i], &lastAfter);
      // From here raw holds the value the stamp leaves as last, which Take can store without
      // working out the step again.
      raw[i] = lastAfter;
      now = stamps[i].time;
      last = lastAfter;
      taken = true;
    }
  }
  taken = wasTaken;
  last = lastBefore;
  now = nowBefore;
  return stamps;
}

int64_t CMediaClock::Take(const uint8_t *data, size_t written) {
  size_t count = 0;
  // The time is read before the lists are cleared below. That clearing also empties the vector
  // whose reference Look returned.
  const int64_t first = !stamps.empty() && stamps.front().offset < written ? stamps.front().time : -1;
  while (count < stamps.size() && stamps[count].offset < written) ++count;
  if (count != 0) {
    // The last stamp written carries the sum of all steps before it, so it alone sets the clock.
    now = stamps[count - 1].time;
    last = raw[count - 1];
    taken = true;
  }
  if (source == ClockSource::kVideoFrames) {
    videoStarts.clear();
    // The real scanner gets just the bytes that went out. Bytes left over are scanned again when
    // the next write brings them.
    video.Scan(data, written, &videoStarts);
    frames += static_cast<int64_t>(videoStarts.size());
  } else if (source == ClockSource::kAudioFrames) {
    audioStarts.clear();
    audio.Scan(data, written, &audioStarts);
    frames += static_cast<int64_t>(audioStarts.size());
  } else if (following && source == ClockSource::kMatroskaBlocks) {
    ebml.Feed(data, written, nullptr);
  } else if (following && source == ClockSource::kIsoFragments) {
    iso.Feed(data, written, nullptr);
  }
  // A second Take without a Look between must not feed the container walk again.
  following = false;
  stamps.clear();
  raw.clear();
  return first;
}

void CMediaClock::LookAtPacks(const uint8_t *data, size_t size) {
  for (size_t pack = FindPackStart(data, size, 0); pack != kNoUnit;
       pack = FindPackStart(data, size, PackWalkEnd(data, size, pack))) {
    int64_t scr = 0;
    switch (PackFormAt(data, size, pack)) {
      // The 12 bytes a pack start guarantees cover the clock field, which ends at pack byte 10 at
      // most. The extension is dropped, as times count whole 90 kHz ticks.
      case PackForm::kMpeg2: scr = ReadMpeg2Scr(data + pack + 4).base; break;
      case PackForm::kMpeg1: scr = ReadMpeg1Scr(data + pack + 4); break;
      case PackForm::kNone: continue;
    }
    stamps.push_back({pack, 0});
    raw.push_back(scr);
  }
}

void CMediaClock::LookAtPackets(const uint8_t *data, size_t size, int64_t position) {
  size_t at = 0;
  const auto inStep = [&](size_t pos) {
    return pos + layout.packetBytes <= size && data[pos + layout.syncOffset] == kTsSync;
  };
  if (layout.packetBytes != 0) {
    // Any known packet start tells where packets begin in this write. With 188-byte packets, a
    // start known at 2000 and a write at 1000 give 60, since 1060 lies five packets before 2000.
    const int64_t phase = (packetPhase - position) % layout.packetBytes;
    at = static_cast<size_t>(phase < 0 ? phase + layout.packetBytes : phase);
  }
  // The layout is searched for again when the expected packet is out of step or does not fit
  // whole. If the search finds nothing, the old layout stays for the next write.
  if (layout.packetBytes == 0 || (at < size && !inStep(at))) {
    const TsLayoutMatch match = FindTsLayout(data, size, kLayoutPackets);
    if (match.layout.packetBytes == 0) return;
    layout = match.layout;
    at = match.firstPacket;
    packetPhase = position + static_cast<int64_t>(at);
  }
  for (; inStep(at); at += layout.packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields) || !fields.hasPcr) continue;
    // The clocks of different PIDs need not agree, so mixing them would look like jumps.
    if (pcrPid < 0) pcrPid = fields.pid;
    if (fields.pid != pcrPid) continue;
    stamps.push_back({at, 0});
    raw.push_back(fields.pcrBase);
  }
}

void CMediaClock::LookAtVideo(const uint8_t *data, size_t size) {
  if (frameTicks == 0) {
    // While no rate is found and no bytes have been taken, frameTicks stays 0 and the next Look
    // tries again. The default below then serves this look alone.
    frameTicks = VideoFrameTicks(video.Codec(), data, size);
    // Frames counted before at the default rate keep it, so that the time
    // never runs back when a rate shows later.
    if ((frameTicks == 0 && video.Fed() > 0) || frames > 0) frameTicks = kDefaultVideoFrameTicks;
  }
  const int64_t ticks = frameTicks != 0 ? frameTicks : kDefaultVideoFrameTicks;
  CVideoAccessUnits trial = video;
  const uint64_t base = trial.Fed();
  videoStarts.clear();
  trial.Scan(data, size, &videoStarts);
  // Units begun in earlier bytes but recognised now use up a number too, as Take will count them.
  // With 10 frames written at 3600 ticks, such a unit is number 10, and the next one is stamped 11
  // * 3600 = 39600.
  int64_t frame = frames;
  for (const AccessUnitStart &start : videoStarts) {
    // A unit opened in bytes written before is no place in this write.
    if (start.offset >= base) stamps.push_back({static_cast<size_t>(start.offset - base), frame * ticks});
    ++frame;
  }
  // Frame times need no raw values, but Take reads raw at the same index as stamps, so the lengths
  // must match.
  raw.assign(stamps.size(), 0);
}

void CMediaClock::LookAtAudio(const uint8_t *data, size_t size) {
  CAudioFrames trial = audio;
  const uint64_t base = trial.Fed();
  audioStarts.clear();
  trial.Scan(data, size, &audioStarts);
  int64_t frame = frames;
  for (uint64_t start : audioStarts) {
    if (start >= base) {
      const size_t at = static_cast<size_t>(start - base);
      // The duration comes from the first frame that starts inside a write, as its header is at
      // hand there. Once it is not 0 it holds until Reset.
      if (frameTicks == 0) frameTicks = AudioFrameTicks(audio.Codec(), data + at, size - at);
      stamps.push_back({at, frame * frameTicks});
    }
    ++frame;
  }
  raw.assign(stamps.size(), 0);
}

void CMediaClock::LookAtContainer(const uint8_t *data, size_t size, int64_t position) {
  const bool matroska = source == ClockSource::kMatroskaBlocks;
  const uint64_t walked = matroska ? ebml.Position() : iso.Position();
  if (containerBase < 0) containerBase = position;
  // The write must begin exactly where the walk stands. With base 0 and 5000 bytes walked, a write
  // at 40 gives no stamps, and Take leaves the walk alone.
  following = position >= containerBase && static_cast<uint64_t>(position - containerBase) == walked;
  if (!following) return;
  found.clear();
  if (matroska) {
    CEbmlClock trial = ebml;
    trial.Feed(data, size, &found);
  } else {
    CIsoClock trial = iso;
    trial.Feed(data, size, &found);
  }
  for (const StreamStamp &stamp : found) {
    // A stamp whose first byte went out before is known from here on.
    stamps.push_back({stamp.at >= walked ? static_cast<size_t>(stamp.at - walked) : 0, 0});
    raw.push_back(stamp.ticks);
  }
}
