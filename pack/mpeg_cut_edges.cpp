#include "pack/mpeg_cut_edges.h"

#include <algorithm>
#include <cstring>

#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "util/byte_codec.h"

namespace {

// Private stream 1 audio carries a sub-stream header before its frames: the
// sub-stream id, the number of frames that start in the packet and a 16-bit
// pointer to the first of them.
constexpr size_t kSubStreamHeaderBytes = 4;

bool IsMpeg2Packet(const uint8_t *data, size_t packet) { return (data[packet + 6] & 0xC0) == 0x80; }

// The shortest header of a packet without time stamps, after the 6 bytes of
// start code and length.
size_t PlainHeaderFields(bool mpeg2) { return mpeg2 ? 3 : 1; }

// Whether `a` and `b` are headers of frames of one audio stream: both
// parse, and they agree in what a stream keeps from frame to frame (MPEG
// audio and ADTS: version, layer and sampling rate; AC-3: sampling rate).
bool SameStreamHeaders(AudioCodec codec, const uint8_t *a, const uint8_t *b) {
  switch (codec) {
    case AudioCodec::kMpegAudio: return a[1] == b[1] && (a[2] & 0x0C) == (b[2] & 0x0C);
    case AudioCodec::kAac: return a[1] == b[1] && (a[2] & 0x3C) == (b[2] & 0x3C);
    case AudioCodec::kAc3: return (a[4] & 0xC0) == (b[4] & 0xC0);
    default: return false;
  }
}

// Finds the first access unit or frame start of one stream in the payloads
// it is fed, packet by packet. Video: the access unit scanner. Audio: the
// first frame header followed, one frame length on, by another header of
// the same stream, and any frames before it that end where it begins; a
// header that is not confirmed is passed by one byte (the search never skips
// a frame's length on trust, so a sync word inside a frame cannot hide the
// real start behind it).
class EdgeFinder {
 public:
  explicit EdgeFinder(const EdgeStream &stream) : stream(stream) {
    if (stream.video != VideoCodec::kUnknown) video.Reset(stream.video);
  }

  bool Matches(const uint8_t *data, size_t size, size_t packet, size_t *payload) const {
    if (data[packet + 3] != stream.id) return false;
    size_t start = PacketPayloadStart(data, size, packet);
    if (start == kNoUnit) return false;
    if (stream.id == kPrivateStream1Id) {
      const size_t end = packet + UnitLength(data, size, packet);
      if (end - start < kSubStreamHeaderBytes || data[start] != stream.subId) return false;
      start += kSubStreamHeaderBytes;
    }
    *payload = start;
    return true;
  }

  // Audio behind a start already found: the bytes are kept for the frames.
  void Append(const uint8_t *bytes, size_t size) { audio.insert(audio.end(), bytes, bytes + size); }
  const std::vector<uint8_t> &AudioBytes() const { return audio; }
  AudioCodec FoundCodec() const { return foundCodec; }

  // Feeds one packet's payload; true once a start is known (`Start()`).
  bool Feed(const uint8_t *bytes, size_t size) {
    if (stream.video != VideoCodec::kUnknown) {
      std::vector<AccessUnitStart> units;
      video.Scan(bytes, size, &units);
      if (units.empty()) return false;
      start = units.front().offset;
      return true;
    }
    audio.insert(audio.end(), bytes, bytes + size);
    return SearchAudio();
  }

  uint64_t Start() const { return start; }
  // The audio search stopped at a header whose confirming one is not fed.
  bool AwaitsConfirmation() const { return awaiting; }

 private:
  bool SearchAudio() {
    // MPEG audio ids carry MPEG audio or AAC in ADTS; their sync words
    // differ in the layer bits, so at most one of the two parses.
    const AudioCodec both[] = {AudioCodec::kMpegAudio, AudioCodec::kAac};
    const AudioCodec *codecs = stream.audio == AudioCodec::kUnknown ? both : &stream.audio;
    const size_t count = stream.audio == AudioCodec::kUnknown ? 2 : 1;
    const size_t size = audio.size();
    awaiting = false;
    // The first header confirmed by the next one. A header whose confirming
    // one is not fed yet is passed over (a sync word inside a frame may
    // announce a frame longer than what is in sight); the search waits for
    // more only when nothing after it is confirmed either.
    for (size_t i = 0; i + kAudioHeaderBytes <= size; ++i) {
      for (size_t c = 0; c < count; ++c) {
        const uint32_t length = AudioFrameLength(codecs[c], audio.data() + i, size - i);
        if (length == 0) continue;
        if (i + length + kAudioHeaderBytes > size) {
          awaiting = true;
          continue;
        }
        const uint8_t *next = audio.data() + i + length;
        if (AudioFrameLength(codecs[c], next, size - i - length) == 0 ||
            !SameStreamHeaders(codecs[c], audio.data() + i, next)) {
          continue;
        }
        start = ChainBack(codecs[c], i);
        foundCodec = codecs[c];
        return true;
      }
    }
    return false;
  }

  // Frames of the stream that end exactly where the confirmed one at `at`
  // begins lie before it: the earliest of that chain is the first start.
  uint64_t ChainBack(AudioCodec codec, size_t at) const {
    bool stepped = true;
    while (stepped) {
      stepped = false;
      for (size_t i = 0; i < at; ++i) {
        const uint32_t length = AudioFrameLength(codec, audio.data() + i, audio.size() - i);
        if (length != 0 && i + length == at && SameStreamHeaders(codec, audio.data() + i, audio.data() + at)) {
          at = i;
          stepped = true;
          break;
        }
      }
    }
    return at;
  }

  EdgeStream stream;
  CVideoAccessUnits video;
  std::vector<uint8_t> audio;  // the payload fed so far
  bool awaiting = false;
  uint64_t start = 0;
  AudioCodec foundCodec = AudioCodec::kUnknown;
};

// A packet of a stream looked at: where its payload lies in the buffer and
// in the stream's bytes behind the cut.
struct FedPacket {
  size_t packet;
  size_t data;
  size_t end;
  uint64_t first;  // stream offset of `data`
  PacketStamps stamps;
};

// a - b on the 33-bit clock.
int64_t ClockDifference(int64_t a, int64_t b) {
  constexpr int64_t kWrap = int64_t{1} << 33;
  int64_t d = (a - b) & (kWrap - 1);
  return d >= kWrap / 2 ? d - kWrap : d;
}

// Where a stream's audio begins behind the cut once the frames that play
// more than one frame before `videoPts` are passed over: the frame starts
// passed (from `first` on) and the time stamp of the new first frame. A
// frame's stamp is that of the packet in which it is the first to start,
// or its predecessor's plus the predecessor's length in time; without a
// stamp, a header that does not parse or a frame not wholly fed, the walk
// stops.
struct AudioStart {
  uint64_t start;
  int64_t pts = 0;
  std::vector<uint64_t> passed;
};

AudioStart AudioStartNearPicture(AudioCodec codec, const std::vector<uint8_t> &audio,
                                 const std::vector<FedPacket> &fed, uint64_t first, int64_t videoPts) {
  AudioStart result{first, 0, {}};
  size_t nextPacket = 0;
  bool known = false;
  int64_t pts = 0;
  uint64_t at = first;
  while (at < audio.size()) {
    while (nextPacket < fed.size() && fed[nextPacket].first <= at) {
      const FedPacket &packet = fed[nextPacket++];
      const bool ownFrame = result.passed.empty() || packet.first > result.passed.back();
      if (ownFrame && packet.stamps.kind != kNoStamps) {
        pts = packet.stamps.pts;
        known = true;
      }
    }
    if (!known) break;
    result.start = at;
    result.pts = pts;
    const uint32_t length = AudioFrameLength(codec, audio.data() + at, audio.size() - at);
    const uint32_t ticks = AudioFrameTicks(codec, audio.data() + at, audio.size() - at);
    if (length == 0 || ticks == 0 || ClockDifference(pts + ticks, videoPts) >= 0) break;
    if (at + length >= audio.size()) break;
    result.passed.push_back(at);
    at += length;
    pts += ticks;
  }
  if (result.start == first) result.passed.clear();
  return result;
}

// The units behind the cut, in order: `visit(packet)` for every whole
// packet until it answers false, a unit that runs past the buffer or the
// buffer's end. Bytes between units (the zero fill some multiplexers put
// behind a pack's packets) are stepped over to the next pack. Answers
// whether the walk stopped at a unit that runs past the buffer.
template <typename Visit>
bool WalkUnits(const uint8_t *data, size_t size, size_t from, Visit &&visit) {
  size_t pos = from;
  while (pos < size) {
    if (!IsStartCodeAt(data, size, pos) || data[pos + 3] < kPackId) {
      pos = FindPackStart(data, size, pos + 1);
      if (pos == kNoUnit) return false;
    }
    const uint8_t id = data[pos + 3];
    size_t length;
    if (id == kPackId) {
      if (!IsPackStartAt(data, size, pos)) return true;
      length = PackHeaderLength(data, size, pos);
    } else {
      length = UnitLength(data, size, pos);
    }
    if (length == 0 || length > size - pos) return true;
    if (id != kPackId && id != kSystemHeaderId && !visit(pos)) return false;
    pos += length;
  }
  return false;
}

void PutPacketHeader(std::vector<uint8_t> *out, uint8_t id, bool mpeg2, size_t payload) {
  const size_t length = PlainHeaderFields(mpeg2) + payload;
  const uint8_t header[9] = {0x00, 0x00, 0x01, id, static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length), static_cast<uint8_t>(mpeg2 ? 0x80 : 0x0F), 0x00,
                             0x00};
  out->insert(out->end(), header, header + 6 + PlainHeaderFields(mpeg2));
}

size_t SubStreamBytes(const uint8_t *data, const EdgeMove &move) {
  return data[move.packet + 3] == kPrivateStream1Id ? kSubStreamHeaderBytes : 0;
}

// The bytes of the tail packet for one move.
size_t TailPacketBytes(const uint8_t *data, const EdgeMove &move) {
  return 6 + PlainHeaderFields(IsMpeg2Packet(data, move.packet)) + SubStreamBytes(data, move) + move.moved;
}

// The tail packet for one move: a plain header, the sub-stream header with
// no frame starting, the moved bytes.
void AppendTailPacket(const uint8_t *data, const EdgeMove &move, std::vector<uint8_t> *tail) {
  const uint8_t id = data[move.packet + 3];
  const bool sub = SubStreamBytes(data, move) != 0;
  PutPacketHeader(tail, id, IsMpeg2Packet(data, move.packet), SubStreamBytes(data, move) + move.moved);
  if (sub) {
    const uint8_t header[kSubStreamHeaderBytes] = {data[move.data - kSubStreamHeaderBytes], 0, 0, 0};
    tail->insert(tail->end(), header, header + kSubStreamHeaderBytes);
  }
  tail->insert(tail->end(), data + move.data, data + move.data + move.moved);
}

// A packet whose whole payload moved: padding of the same length.
void BlankPacket(uint8_t *data, size_t size, size_t packet) {
  const size_t end = packet + UnitLength(data, size, packet);
  data[packet + 3] = kPaddingId;
  std::memset(data + packet + 6, 0xFF, end - packet - 6);
}

// A packet whose first `moved` payload bytes left: the same bytes behind
// the cut hold the packet's own header, what stays, and a padding packet
// of the moved bytes' length, or, for fewer bytes than a padding packet
// needs, the header with as many stuffing bytes more. The header stays
// first: a packet that opens a pack (or a volume) still opens it with its
// time stamps, and readers take a volume's start from the first pack that
// opens with a time-stamped packet (GStreamer's; behind a padding packet
// they pass over the pack and drop every picture up to the next such pack).
void ShortenPacket(uint8_t *data, size_t size, const EdgeMove &move) {
  const size_t packet = move.packet;
  const bool sub = data[packet + 3] == kPrivateStream1Id;
  const size_t fields = PacketPayloadStart(data, size, packet);  // end of the header fields
  const size_t headerBytes = move.data - packet;                  // fields and sub-stream header
  std::vector<uint8_t> header(data + packet, data + move.data);
  if (sub) {
    // Now the first frame starts right behind the pointer.
    uint8_t *pointer = header.data() + headerBytes - 2;
    if (GetBE16(pointer) != 0) PutBE16(pointer, 1);
    uint8_t &frames = header[headerBytes - 3];
    frames = static_cast<uint8_t>(frames > move.framesMoved ? frames - move.framesMoved : 0);
  }
  if (move.restamp) {
    // The stamps go with the packet's new first frame.
    const PacketStamps stamps = ReadPacketStamps(data, size, packet);
    if (stamps.kind == kPtsAlone) {
      WriteTimeStamp(header.data() + (stamps.ptsAt - packet), kPtsOnlyPrefix, move.pts);
    } else if (stamps.kind == kPtsWithDts) {
      WriteTimeStamp(header.data() + (stamps.ptsAt - packet), kPtsWithDtsPrefix, move.pts);
      WriteTimeStamp(header.data() + (stamps.dtsAt - packet), kDtsPrefix,
                     ShiftClock(stamps.dts, move.pts - stamps.pts));
    }
  }
  if (move.moved >= 6) {
    // What stays moves up behind the header (the plan holds whole packets
    // of the buffer only).
    const size_t end = packet + UnitLength(data, size, packet);
    PutBE16(header.data() + 4, static_cast<uint16_t>(GetBE16(header.data() + 4) - move.moved));
    std::memcpy(data + packet, header.data(), headerBytes);
    std::memmove(data + packet + headerBytes, data + move.data + move.moved, end - move.data - move.moved);
    const size_t padding = move.moved - 6;
    const uint8_t start[6] = {0x00, 0x00, 0x01, kPaddingId, static_cast<uint8_t>(padding >> 8),
                              static_cast<uint8_t>(padding)};
    uint8_t *at = data + end - move.moved;
    std::memcpy(at, start, 6);
    std::memset(at + 6, 0xFF, padding);
    return;
  }
  std::vector<uint8_t> region;
  region.reserve(headerBytes + move.moved);
  if (IsMpeg2Packet(data, packet)) {
    const size_t stuffAt = fields - packet;
    header[8] = static_cast<uint8_t>(header[8] + move.moved);
    region.insert(region.end(), header.begin(), header.begin() + static_cast<std::ptrdiff_t>(stuffAt));
    region.insert(region.end(), move.moved, 0xFF);
    region.insert(region.end(), header.begin() + static_cast<std::ptrdiff_t>(stuffAt), header.end());
  } else {
    region.insert(region.end(), header.begin(), header.begin() + 6);
    region.insert(region.end(), move.moved, 0xFF);
    region.insert(region.end(), header.begin() + 6, header.end());
  }
  std::memcpy(data + packet, region.data(), region.size());
}

// Whether the bytes behind the cut can take the move's rewrite: a padding
// packet, or header stuffing that still fits its length field.
bool CanShorten(const uint8_t *data, const EdgeMove &move) {
  if (move.whole || move.moved >= 6) return true;
  if (IsMpeg2Packet(data, move.packet)) return data[move.packet + 8] + move.moved <= 0xFF;
  return true;
}

}  // namespace

CutEdgePlan PlanCutEdges(const uint8_t *data, size_t size, size_t cut, const std::vector<EdgeStream> &streams,
                         bool audioNearPicture) {
  CutEdgePlan plan;
  // The presentation time of the video's first access unit behind the cut.
  bool pictureTimed = false;
  int64_t pictureTime = 0;
  for (const EdgeStream &stream : streams) {
    EdgeFinder finder(stream);
    std::vector<FedPacket> fed;
    uint64_t offset = 0;
    bool found = false;
    bool stamped = false;
    const bool nearPicture = audioNearPicture && stream.video == VideoCodec::kUnknown && pictureTimed;
    bool reachedPicture = false;
    const bool cutShort = WalkUnits(data, size, cut, [&](size_t packet) {
      size_t payload = 0;
      if (!finder.Matches(data, size, packet, &payload)) return true;
      const size_t end = packet + UnitLength(data, size, packet);
      const PacketStamps stamps = ReadPacketStamps(data, size, packet);
      fed.push_back({packet, payload, end, offset, stamps});
      offset += end - payload;
      if (found) {
        finder.Append(data + payload, end - payload);
      } else {
        found = finder.Feed(data + payload, end - payload);
      }
      // A time stamp says an access unit starts in this packet.
      stamped = stamped || stamps.kind != kNoStamps;
      if (fed.size() >= kMaxEdgePackets) return !(reachedPicture = true);
      // Audio goes on to the first packet stamped at or after the picture.
      if (found && nearPicture) {
        reachedPicture = stamps.kind != kNoStamps && ClockDifference(stamps.pts, pictureTime) >= 0;
        return !reachedPicture;
      }
      return !found;
    });
    if (found && nearPicture && !reachedPicture) {
      // The audio up to the picture lies beyond these bytes: more of them
      // would let it begin nearer the picture.
      plan.wantsMore = true;
      plan.bufferEndsInUnit = plan.bufferEndsInUnit || cutShort;
    }
    if (!found) {
      plan.unresolved.push_back(stream);
      if ((!stamped || finder.AwaitsConfirmation()) && fed.size() < kMaxEdgePackets) {
        plan.wantsMore = true;
        plan.bufferEndsInUnit = plan.bufferEndsInUnit || cutShort;
      }
      continue;
    }
    std::vector<EdgeMove> moves;
    uint64_t start = finder.Start();
    if (stream.video != VideoCodec::kUnknown) {
      for (const FedPacket &p : fed) {
        if (p.first <= start && start < p.first + (p.end - p.data) && p.stamps.kind != kNoStamps) {
          pictureTimed = true;
          pictureTime = p.stamps.pts;
        }
      }
    }
    AudioStart audio{start, 0, {}};
    if (nearPicture) {
      audio = AudioStartNearPicture(finder.FoundCodec(), finder.AudioBytes(), fed, start, pictureTime);
      start = audio.start;
    }
    for (const FedPacket &p : fed) {
      if (p.first >= start) break;
      const uint64_t length = p.end - p.data;
      const bool whole = p.first + length <= start;
      EdgeMove move{p.packet, p.data, static_cast<size_t>(whole ? length : start - p.first), whole};
      if (move.moved == 0) continue;
      if (!whole && !audio.passed.empty()) {
        move.restamp = p.stamps.kind != kNoStamps;
        move.pts = audio.pts;
        move.framesMoved = static_cast<uint32_t>(std::count_if(
            audio.passed.begin(), audio.passed.end(), [&](uint64_t frame) { return frame >= p.first; }));
      }
      moves.push_back(move);
    }
    bool usable = std::all_of(moves.begin(), moves.end(),
                              [&](const EdgeMove &move) { return CanShorten(data, move); });
    if (!usable) {
      plan.unresolved.push_back(stream);
      continue;
    }
    for (const EdgeMove &move : moves) {
      plan.tailBytes += TailPacketBytes(data, move);
      plan.moves.push_back(move);
    }
  }
  return plan;
}

void ApplyCutEdges(uint8_t *data, size_t size, const CutEdgePlan &plan, std::vector<uint8_t> *tail) {
  std::vector<EdgeMove> ordered = plan.moves;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const EdgeMove &a, const EdgeMove &b) { return a.packet < b.packet; });
  // Every moved byte is copied before any packet is rewritten.
  for (const EdgeMove &move : ordered) AppendTailPacket(data, move, tail);
  for (const EdgeMove &move : ordered) {
    if (move.whole) {
      BlankPacket(data, size, move.packet);
    } else {
      ShortenPacket(data, size, move);
    }
  }
}
