/*
 * Walks the top-level boxes of an MP4 stream in pieces of whatever size arrives and turns the
 * movie fragments it can time into stamps. Feed collects a box header, Enter decides whether the
 * body is gathered or passed over, and Gathered parses a finished moov or moof. A moof yields a
 * stamp when an earlier moov has given a track and a time scale for it. The walk's state lies in
 * the object, so CMediaClock can copy it to read ahead.
 */
#include "media/iso_clock.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsFragmentLead(uint32_t type) {
  return type == IsoType("styp") || type == IsoType("sidx") || type == IsoType("ssix") || type == IsoType("prft") ||
         type == IsoType("emsg");
}

// `time` units of `scale` per second as 90 kHz ticks (saturating).
int64_t TicksOf(uint64_t time, uint32_t scale) {
  // Whole seconds and the rest are scaled apart, since time * 90000 could overflow; the rest is
  // below 2^32, so its product fits. With scale 24000, time 25025 is 1 second and 1025 units:
  // 90000 + 3843 = 93843. The scale must not be 0, which Gathered checks first.
  const uint64_t seconds = time / scale;
  if (seconds > static_cast<uint64_t>(INT64_MAX) / 90000 - 1) return INT64_MAX;
  return static_cast<int64_t>(seconds * 90000 + time % scale * 90000 / scale);
}

}  // namespace

void CIsoClock::Reset() {
  pos = 0;
  mode = Mode::kHead;
  headBytes = 0;
  boxStart = 0;
  boxType = 0;
  remaining = 0;
  toEnd = false;
  box.clear();
  leadOpen = false;
  leadStart = 0;
  movie = IsoMovie{};
  track = 0;
  timeScale = 0;
  nextTime = 0;
}

void CIsoClock::Feed(const uint8_t *data, size_t size, std::vector<StreamStamp> *out) {
  size_t at = 0;
  while (at < size) {
    if (mode == Mode::kLost) {
      // The bytes of a lost stream still count, so Position keeps matching what was fed.
      pos += size - at;
      return;
    }
    if (mode == Mode::kHead) {
      if (headBytes == 0) boxStart = pos;
      // Up to 16 bytes are copied though the header may be shorter. Just the header's part is
      // consumed, and body bytes copied along are read again: with 3 bytes kept and an 8-byte
      // header, taken is 5.
      const size_t n = std::min(sizeof head - headBytes, size - at);
      std::memcpy(head + headBytes, data + at, n);
      IsoBoxHeader read;
      switch (ReadIsoBoxHeader(head, headBytes + n, &read)) {
        case IsoHeaderRead::kShort:
          headBytes = static_cast<uint8_t>(headBytes + n);
          at += n;
          pos += n;
          break;
        case IsoHeaderRead::kInvalid: mode = Mode::kLost; break;
        case IsoHeaderRead::kBox: {
          const size_t taken = read.headerBytes - headBytes;
          at += taken;
          pos += taken;
          headBytes = 0;
          Enter(read);
          break;
        }
      }
      continue;
    }
    const uint64_t n = toEnd ? size - at : std::min<uint64_t>(remaining, size - at);
    if (mode == Mode::kGather) box.insert(box.end(), data + at, data + at + n);
    at += static_cast<size_t>(n);
    pos += n;
    if (toEnd) continue;
    remaining -= n;
    if (remaining != 0) continue;
    if (mode == Mode::kGather) Gathered(out);
    mode = Mode::kHead;
  }
}

void CIsoClock::Skip(uint64_t bytes) {
  if (Skippable() == 0) return;
  bytes = std::min(bytes, remaining);
  pos += bytes;
  remaining -= bytes;
  if (remaining == 0) mode = Mode::kHead;
}

void CIsoClock::Enter(const IsoBoxHeader &header) {
  boxType = header.type;
  toEnd = header.toEnd;
  remaining = header.toEnd ? 0 : header.size - header.headerBytes;
  if (IsFragmentLead(header.type)) {
    // The first leading box fixes the start: styp at 1000, sidx at 1024 and moof at 1100 give
    // 1000. A box of another type in between drops it.
    if (!leadOpen) leadStart = boxStart;
    leadOpen = true;
  } else if (header.type != IsoType("moof")) {
    leadOpen = false;
  }
  const bool read = (header.type == IsoType("moov") || header.type == IsoType("moof")) && !header.toEnd &&
                    header.size <= kIsoClockBoxLimit;
  mode = read ? Mode::kGather : Mode::kSkip;
  box.clear();  // the payload, as it comes
  // An empty body leaves Feed no bytes to count down, so the box is finished here.
  if (!toEnd && remaining == 0) {
    if (read) Gathered(nullptr);
    mode = Mode::kHead;
  }
}

void CIsoClock::Gathered(std::vector<StreamStamp> *out) {
  if (boxType == IsoType("moov")) {
    movie = IsoMovie{};
    ReadIsoMovie(box.data(), box.size(), &movie);
    track = movie.VideoTrack();
    if (track == 0 && !movie.tracks.empty()) track = movie.tracks.front().id;
    const IsoTrack *facts = movie.Track(track);
    timeScale = facts != nullptr ? facts->timeScale : 0;
    return;
  }
  const uint64_t start = leadOpen ? leadStart : boxStart;
  leadOpen = false;
  IsoFragment fragment;
  ReadIsoFragment(box.data(), box.size(), movie, &fragment);
  const IsoTrackFragment *part = fragment.Track(track);
  if (part == nullptr || timeScale == 0) return;
  const uint64_t time = part->hasDecodeTime ? part->decodeTime : nextTime;
  nextTime = time + part->duration;
  StreamStamp stamp;
  stamp.at = start;
  stamp.ticks = TicksOf(time, timeScale);
  // Taking the difference of two converted times keeps rounding from adding up. At scale 24000,
  // two fragments of 1001 units get spans of 3753 and 3754, which end at 7507 as 2002 units do.
  stamp.span = TicksOf(nextTime, timeScale) - stamp.ticks;
  if (out != nullptr) out->push_back(stamp);
}
