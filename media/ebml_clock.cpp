#include "media/ebml_clock.h"

#include <algorithm>
#include <cstring>

#include "media/ebml_blocks.h"
#include "media/ebml_element.h"

namespace {

constexpr uint64_t kUnknownEnd = UINT64_MAX;
// The longest Info and Tracks bodies read (a bigger one is passed over).
constexpr uint64_t kInfoLimit = 1u << 20;
constexpr uint64_t kTracksLimit = 4u << 20;
constexpr uint64_t kDefaultTimestampScale = 1000000;  // 1 ms

// `units` of `scale` nanoseconds as 90 kHz ticks (saturating).
int64_t TicksOf(int64_t units, uint64_t scale) {
  if (units <= 0) return 0;
  const uint64_t u = static_cast<uint64_t>(units);
  const uint64_t ns = scale != 0 && u > UINT64_MAX / scale ? UINT64_MAX : u * scale;
  const uint64_t ticks = ns / 100000 * 9 + ns % 100000 * 9 / 100000;
  return ticks > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ticks);
}

}  // namespace

void CEbmlClock::Reset() {
  pos = 0;
  open = {};
  depth = 0;
  mode = Mode::kHead;
  head = {};
  headBytes = 0;
  elementStart = 0;
  elementId = 0;
  remaining = 0;
  want = 0;
  body.clear();
  lostWindow = 0;
  timestampScale = kDefaultTimestampScale;
  videoTrack = 0;
  clusterTime = 0;
  clusterStart = 0;
  clusterStamped = false;
  groupStart = 0;
}

void CEbmlClock::Feed(const uint8_t *data, size_t size, std::vector<StreamStamp> *out) {
  size_t at = 0;
  while (at < size) {
    switch (mode) {
      case Mode::kHead: {
        if (headBytes == 0) {
          CloseEnded();
          elementStart = pos;
        }
        const size_t had = headBytes;
        const size_t n = std::min(head.size() - had, size - at);
        std::memcpy(head.data() + had, data + at, n);
        EbmlHead read;
        switch (ReadEbmlHead(head.data(), had + n, &read)) {
          case EbmlRead::kNeedMore:
            headBytes = static_cast<uint8_t>(had + n);
            at += n;
            pos += n;
            break;
          case EbmlRead::kInvalid: Lose(); break;
          case EbmlRead::kElement: {
            const size_t taken = read.HeadBytes() - had;
            at += taken;
            pos += taken;
            headBytes = 0;
            Enter(read.id, read.size, read.UnknownSize());
            break;
          }
        }
        break;
      }
      case Mode::kSkip: {
        const uint64_t n = std::min<uint64_t>(remaining, size - at);
        at += static_cast<size_t>(n);
        pos += n;
        remaining -= n;
        if (remaining == 0) EndBody();
        break;
      }
      case Mode::kGather: {
        const size_t n = std::min(want - body.size(), size - at);
        body.insert(body.end(), data + at, data + at + n);
        at += n;
        pos += n;
        remaining -= n;
        if (body.size() == want) {
          Gathered(out);
          if (remaining != 0) {
            mode = Mode::kSkip;
          } else {
            EndBody();
          }
        }
        break;
      }
      case Mode::kLost:
        lostWindow = (lostWindow << 8) | data[at];
        ++at;
        ++pos;
        if (lostWindow == kMkvClusterId) {
          // Picked up at a Cluster of a Segment whose end is no longer known.
          head = {0x1F, 0x43, 0xB6, 0x75};
          headBytes = 4;
          elementStart = pos - 4;
          open[0] = {kMkvSegmentId, kUnknownEnd};
          depth = 1;
          mode = Mode::kHead;
        }
        break;
    }
  }
}

void CEbmlClock::Skip(uint64_t bytes) {
  if (mode != Mode::kSkip) return;
  bytes = std::min(bytes, remaining);
  pos += bytes;
  remaining -= bytes;
  if (remaining == 0) EndBody();
}

void CEbmlClock::Enter(uint32_t id, uint64_t size, bool unknownSize) {
  elementId = id;
  uint32_t parent = depth == 0 ? 0 : open[depth - 1].id;
  if (parent == kMkvClusterId && IsMkvTopLevelId(id)) {
    if (open[depth - 1].end != kUnknownEnd) return Lose();
    --depth;  // the end of a Cluster of unknown size
    parent = kMkvSegmentId;
  }
  if (parent == kMkvSegmentId) return EnterInSegment(id, size, unknownSize);
  if (unknownSize && !(parent == 0 && id == kMkvSegmentId)) return Lose();
  switch (parent) {
    case 0:
      if (id == kMkvSegmentId) {
        open[0] = {kMkvSegmentId, unknownSize ? kUnknownEnd : pos + size};
        depth = 1;
        mode = Mode::kHead;
        return;
      }
      return Gather(size, 0);
    case kMkvClusterId:
      if (id == kMkvTimestampId) return Gather(size, static_cast<size_t>(std::min<uint64_t>(size, 8)));
      if (id == kMkvSimpleBlockId) return Gather(size, static_cast<size_t>(std::min<uint64_t>(size, kMkvBlockHeadLimit)));
      if (id == kMkvBlockGroupId) {
        open[2] = {kMkvBlockGroupId, pos + size};
        depth = 3;
        groupStart = elementStart;
        mode = Mode::kHead;
        return;
      }
      return Gather(size, 0);
    case kMkvBlockGroupId:
      if (id == kMkvBlockId) return Gather(size, static_cast<size_t>(std::min<uint64_t>(size, kMkvBlockHeadLimit)));
      return Gather(size, 0);
    default: return Gather(size, 0);
  }
}

void CEbmlClock::EnterInSegment(uint32_t id, uint64_t size, bool unknownSize) {
  if (id == kMkvClusterId) {
    open[1] = {kMkvClusterId, unknownSize ? kUnknownEnd : pos + size};
    depth = 2;
    clusterTime = 0;
    clusterStart = elementStart;
    clusterStamped = false;
    mode = Mode::kHead;
    return;
  }
  if (unknownSize) return Lose();
  if ((id == kMkvInfoId && size <= kInfoLimit) || (id == kMkvTracksId && size <= kTracksLimit)) {
    return Gather(size, static_cast<size_t>(size));
  }
  Gather(size, 0);
}

void CEbmlClock::Gather(uint64_t size, size_t bytes) {
  remaining = size;
  want = bytes;
  body.clear();
  mode = bytes != 0 ? Mode::kGather : Mode::kSkip;
}

void CEbmlClock::Gathered(std::vector<StreamStamp> *out) {
  const uint8_t *data = body.data();
  const size_t size = body.size();
  switch (elementId) {
    case kMkvInfoId:
      for (size_t at = 0; at < size;) {
        EbmlHead child;
        if (ReadEbmlHead(data + at, size - at, &child) != EbmlRead::kElement || child.UnknownSize()) break;
        at += child.HeadBytes();
        if (child.size > size - at) break;
        if (child.id == kMkvTimestampScaleId && child.size <= 8) {
          const uint64_t scale = ReadEbmlUnsigned(data + at, static_cast<size_t>(child.size));
          if (scale != 0) timestampScale = scale;
        }
        at += static_cast<size_t>(child.size);
      }
      break;
    case kMkvTracksId:
      videoTrack = 0;
      for (const MkvTrack &track : ReadMkvTracks(data, size)) {
        if (track.type == kMkvTrackVideo) {
          videoTrack = track.number;
          break;
        }
      }
      break;
    case kMkvTimestampId: clusterTime = ReadEbmlUnsigned(data, size); break;
    case kMkvSimpleBlockId:
    case kMkvBlockId: {
      MkvBlockHead block;
      if (!ReadMkvBlockHead(data, size, &block) || (videoTrack != 0 && block.track != videoTrack)) break;
      const int64_t cluster = clusterTime > static_cast<uint64_t>(INT64_MAX / 2) ? INT64_MAX / 2
                                                                                 : static_cast<int64_t>(clusterTime);
      StreamStamp stamp;
      stamp.at = clusterStamped ? (elementId == kMkvBlockId ? groupStart : elementStart) : clusterStart;
      clusterStamped = true;
      stamp.ticks = TicksOf(cluster + block.timestamp, timestampScale);
      if (out != nullptr) out->push_back(stamp);
      break;
    }
    default: break;
  }
}

void CEbmlClock::EndBody() { mode = Mode::kHead; }

void CEbmlClock::CloseEnded() {
  while (depth != 0 && open[depth - 1].end != kUnknownEnd && pos >= open[depth - 1].end) --depth;
}

void CEbmlClock::Lose() {
  mode = Mode::kLost;
  headBytes = 0;
  lostWindow = 0;
}
