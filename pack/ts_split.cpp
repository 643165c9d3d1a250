#include "pack/ts_split.h"

#include <algorithm>
#include <cstring>

#include "media/audio_frame.h"
#include "media/ts_unit_head.h"

namespace {

// Packets in a row that make a packet size believable.
constexpr uint32_t kLayoutPackets = 4;

// a - b on the 33-bit clock.
int64_t ClockDifference(int64_t a, int64_t b) {
  constexpr int64_t kWrap = int64_t{1} << 33;
  const int64_t d = (a - b) & (kWrap - 1);
  return d >= kWrap / 2 ? d - kWrap : d;
}

// The PTS of the PES that starts in the packet at `packet`; false without one.
bool PesStartPts(const uint8_t *packet, const TsPacket &fields, uint32_t packetBytes, PesHeader *pes) {
  if (!fields.unitStart || !fields.hasPayload || fields.payload >= packetBytes) return false;
  return ReadPesHeader(packet + fields.payload, packetBytes - fields.payload, pes) && pes->hasPts;
}

// Whether the audio PES that starts in the packet at `packet` begins with a
// frame that plays more than one frame before `picture`: it belongs with the
// volume before a cut whose first picture shows at `picture`.
bool AudioPlaysBefore(const uint8_t *packet, const TsPacket &fields, uint32_t packetBytes, int64_t picture) {
  PesHeader pes;
  if (!PesStartPts(packet, fields, packetBytes, &pes)) return false;
  const size_t at = fields.payload + pes.headerBytes;
  if (at >= packetBytes) return false;
  for (AudioCodec codec : {AudioCodec::kMpegAudio, AudioCodec::kAac, AudioCodec::kAc3}) {
    const uint32_t ticks = AudioFrameTicks(codec, packet + at, packetBytes - at);
    if (ticks != 0) return ClockDifference(pes.pts + ticks, picture) < 0;
  }
  return false;
}

}  // namespace

CTsSplitter::CTsSplitter() { Reset(); }

void CTsSplitter::Reset() {
  layout = TsLayout{};
  residue = 0;
  carry.clear();
  pmtPid = kNullPid;
  map = ProgramMap{};
  patPacket.clear();
  pmtPacket.clear();
  lastContinuity.fill(-1);
  unitHead.clear();
  unitHeadOpen = false;
  parameterSets.clear();
  header.clear();
}

CTsSplitter::Band CTsSplitter::BandAt(int64_t room) {
  if (room >= kTsPesStartRoom) return Band::kRandomAccess;
  if (room >= kTsAnyPacketRoom) return Band::kPesStart;
  return Band::kAnyPacket;
}

bool CTsSplitter::IsOtherStream(uint16_t pid) const {
  return std::find(map.otherPids.begin(), map.otherPids.end(), pid) != map.otherPids.end();
}

size_t CTsSplitter::TakeCarriedPacket(const uint8_t *data, size_t size) {
  const size_t pos = residue < size ? residue : size;
  residue -= static_cast<uint32_t>(pos);
  if (pos != 0) {
    // The rest of a packet begun in an earlier write: followed once whole.
    carry.insert(carry.end(), data, data + pos);
    TsPacket fields;
    if (residue == 0 && carry.size() == layout.packetBytes && ReadTsPacket(carry.data(), layout, &fields)) {
      Track(carry.data(), fields);
    }
    if (residue == 0) carry.clear();
  }
  return pos;
}

std::optional<bool> CTsSplitter::LearnLayout(const uint8_t *data, size_t size, size_t *pos, uint32_t *length,
                                             bool nearBoundary, bool flush, int64_t room) {
  const size_t rest = size - *pos;
  TsLayoutMatch match = FindTsLayout(data + *pos, rest, kLayoutPackets);
  if (match.layout.packetBytes == 0) {
    // Too few bytes to tell: wait for more, unless nothing more comes or
    // the bytes are not packets at all.
    if (!flush && rest < kLayoutPackets * kM2tsPacketBytes + kM2tsPacketBytes) {
      *length = static_cast<uint32_t>(*pos);
      return false;
    }
    if (nearBoundary && BandAt(room - static_cast<int64_t>(*pos)) == Band::kAnyPacket) {
      *length = static_cast<uint32_t>(*pos);
      return true;
    }
    return false;  // passed on whole
  }
  layout = match.layout;
  *pos += match.firstPacket;
  return std::nullopt;
}

std::optional<bool> CTsSplitter::CutAtPacket(uint8_t *data, size_t size, size_t pos, const TsPacket &fields,
                                             uint32_t *length, bool flush, int64_t room, std::vector<uint8_t> &head) {
  const Band band = BandAt(room - static_cast<int64_t>(pos));
  bool cut = band == Band::kAnyPacket;
  if (fields.pid == map.videoPid && fields.unitStart && map.videoCodec != VideoCodec::kUnknown) {
    const bool gathered = GatherUnitHead(data, size, pos, head);
    if (!gathered && !flush) {
      *length = static_cast<uint32_t>(pos);
      return false;
    }
    const UnitHead unit = ReadUnitHead(map.videoCodec, head.data(), head.size());
    if (unit.randomAccess || band == Band::kPesStart) cut = true;
  }
  // A program without video starts a volume at any PES of its streams.
  if (map.videoCodec == VideoCodec::kUnknown && fields.unitStart && IsOtherStream(fields.pid)) cut = true;
  if (!cut) return std::nullopt;
  bool complete = true;
  const size_t at = KeepOpenPesBefore(data, size, pos, &complete);
  if (!complete && !flush && pos != 0 && band != Band::kAnyPacket) {
    *length = static_cast<uint32_t>(pos);
    return false;
  }
  BuildHeader(data, size, at);
  *length = static_cast<uint32_t>(at);
  return true;
}

bool CTsSplitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  const size_t size = *length;
  size_t pos = TakeCarriedPacket(data, size);
  if (layout.packetBytes == 0) {
    if (const std::optional<bool> answer = LearnLayout(data, size, &pos, length, nearBoundary, flush, room)) {
      return *answer;
    }
  }

  const size_t packetBytes = layout.packetBytes;
  std::vector<uint8_t> head;
  while (pos + packetBytes <= size) {
    TsPacket fields;
    if (!ReadTsPacket(data + pos, layout, &fields)) {
      // Sync lost: the bytes up to the next run of packets pass as they are,
      // unless they would cross the boundary.
      TsLayoutMatch match = FindTsLayout(data + pos + 1, size - pos - 1, 2);
      const bool found = match.layout.packetBytes == layout.packetBytes;
      const size_t next = found ? pos + 1 + match.firstPacket : size;
      if (nearBoundary && static_cast<int64_t>(next) > room) {
        BuildHeader(data, size, pos);
        return SplitBySize(length, pos, room);
      }
      if (!found) {
        if (!flush) *length = static_cast<uint32_t>(pos);
        return false;
      }
      pos = next;
      continue;
    }
    if (nearBoundary) {
      if (const std::optional<bool> answer = CutAtPacket(data, size, pos, fields, length, flush, room, head)) {
        return *answer;
      }
    }
    Track(data + pos, fields);
    pos += packetBytes;
  }
  // Away from the boundary (or at a flush) a packet cut by the write's end
  // goes out too, so that writes keep the staging ring's lengths.
  if (pos < size && (flush || !nearBoundary)) {
    carry.assign(data + pos, data + size);
    residue = static_cast<uint32_t>(pos + packetBytes - size);
    return false;
  }
  *length = static_cast<uint32_t>(pos);
  return false;
}

void CTsSplitter::TrackTables(const uint8_t *packet, const TsPacket &fields) {
  const uint8_t *payload = packet + fields.payload;
  const size_t payloadBytes = layout.packetBytes - fields.payload;
  if (fields.pid == kPatPid) {
    size_t sectionBytes = 0;
    const uint8_t *section = FirstSection(payload, payloadBytes, &sectionBytes);
    uint16_t pid = 0;
    if (section != nullptr && ReadPatSection(section, sectionBytes, &pid)) {
      pmtPid = pid;
      patPacket.assign(packet, packet + layout.packetBytes);
    }
    return;
  }
  size_t sectionBytes = 0;
  const uint8_t *section = FirstSection(payload, payloadBytes, &sectionBytes);
  ProgramMap read;
  if (section != nullptr && ReadPmtSection(section, sectionBytes, &read)) {
    if (read.videoPid != map.videoPid || read.videoCodec != map.videoCodec) {
      parameterSets.clear();
      unitHeadOpen = false;
    }
    map = read;
    pmtPacket.assign(packet, packet + layout.packetBytes);
  }
}

void CTsSplitter::TrackVideoPayload(const uint8_t *payload, size_t size, bool unitStart) {
  if (unitStart) {
    PesHeader pes;
    unitHead.clear();
    unitHeadOpen = ReadPesHeader(payload, size, &pes) && pes.headerBytes <= size;
    if (!unitHeadOpen) return;
    payload += pes.headerBytes;
    size -= pes.headerBytes;
  }
  if (!unitHeadOpen) return;
  unitHead.insert(unitHead.end(), payload, payload + size);
  const UnitHead unit = ReadUnitHead(map.videoCodec, unitHead.data(), unitHead.size());
  if (!unit.decided && unitHead.size() < kUnitHeadLimit) return;
  unitHeadOpen = false;
  if (unit.parameterSets) parameterSets = ParameterSetsOf(map.videoCodec, unitHead.data(), unitHead.size());
}

bool CTsSplitter::GatherUnitHead(const uint8_t *data, size_t size, size_t pos, std::vector<uint8_t> &out) const {
  out.clear();
  const size_t packetBytes = layout.packetBytes;
  bool first = true;
  for (size_t at = pos; at + packetBytes <= size; at += packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) break;
    if (fields.pid != map.videoPid || !fields.hasPayload) continue;
    if (!first && fields.unitStart) return true;  // the PES ended first
    const uint8_t *payload = data + at + fields.payload;
    size_t payloadBytes = packetBytes - fields.payload;
    if (first) {
      PesHeader pes;
      if (!ReadPesHeader(payload, payloadBytes, &pes) || pes.headerBytes > payloadBytes) return true;
      payload += pes.headerBytes;
      payloadBytes -= pes.headerBytes;
      first = false;
    }
    out.insert(out.end(), payload, payload + payloadBytes);
    if (out.size() >= kUnitHeadLimit || ReadUnitHead(map.videoCodec, out.data(), out.size()).decided) return true;
  }
  return false;
}

size_t CTsSplitter::KeepOpenPesBefore(uint8_t *data, size_t size, size_t cut, bool *complete) {
  *complete = true;
  const size_t packetBytes = layout.packetBytes;
  std::vector<OpenPes> open;
  size_t undecided = 0;
  for (uint16_t pid : map.otherPids) {
    // A stream not seen before the cut has no PES open at it.
    const bool seen = lastContinuity[pid] >= 0;
    open.push_back({pid, cut, !seen});
    if (seen) ++undecided;
  }
  // The audio PES behind the cut that play more than one frame before the
  // video's first picture there go in front too, so a player that starts
  // at that picture drops none of the later volume's audio.
  TsPacket first;
  PesHeader picture;
  const bool timed = cut + packetBytes <= size && ReadTsPacket(data + cut, layout, &first) &&
                     first.pid == map.videoPid && PesStartPts(data + cut, first, packetBytes, &picture);
  size_t end = cut;
  for (size_t at = cut; at + packetBytes <= size && undecided != 0; at += packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) break;
    for (OpenPes &stream : open) {
      if (stream.decided || stream.pid != fields.pid || !fields.hasPayload) continue;
      if (fields.unitStart && stream.firstStart == OpenPes::kNoPes) stream.firstStart = at;
      if (fields.unitStart && timed && AudioPlaysBefore(data + at, fields, packetBytes, picture.pts)) continue;
      if (fields.unitStart) {
        stream.decided = true;
        stream.nextStart = at;
        --undecided;
        if (at > cut) end = std::max(end, at);
      }
    }
  }
  for (OpenPes &stream : open) {
    // Audio before the picture up to the buffer's end: only the open PES
    // moves, as without a picture.
    if (stream.decided || stream.firstStart == OpenPes::kNoPes) continue;
    stream.decided = true;
    stream.nextStart = stream.firstStart;
    --undecided;
    if (stream.firstStart > cut) end = std::max(end, stream.firstStart);
  }
  if (undecided != 0) *complete = false;
  if (end == cut) return cut;
  return MoveOpenPesInFront(data, cut, end, open);
}

bool CTsSplitter::BelongsInFront(const std::vector<OpenPes> &open, size_t at, const TsPacket &fields) {
  bool move = false;
  for (const OpenPes &stream : open) {
    if (stream.decided && stream.pid == fields.pid && at < stream.nextStart) move = true;
  }
  return move;
}

size_t CTsSplitter::MoveOpenPesInFront(uint8_t *data, size_t cut, size_t end, const std::vector<OpenPes> &open) {
  const size_t packetBytes = layout.packetBytes;
  // Moved packets first, then the rest, each in its own order.
  scratch.resize(end - cut);
  size_t moved = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t at = cut; at < end; at += packetBytes) {
      TsPacket fields;
      const bool move = ReadTsPacket(data + at, layout, &fields) && BelongsInFront(open, at, fields);
      if (move == (pass == 0)) {
        std::memcpy(scratch.data() + moved, data + at, packetBytes);
        moved += packetBytes;
      }
    }
  }
  size_t movedBytes = 0;
  for (size_t at = cut; at < end; at += packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) continue;
    for (const OpenPes &stream : open) {
      if (stream.decided && stream.pid == fields.pid && at < stream.nextStart) movedBytes += packetBytes;
    }
  }
  std::memcpy(data + cut, scratch.data(), end - cut);
  // The packets now in front of the cut are written with this volume.
  for (size_t at = cut; at < cut + movedBytes; at += packetBytes) {
    TsPacket fields;
    if (ReadTsPacket(data + at, layout, &fields)) Track(data + at, fields);
  }
  return cut + movedBytes;
}

void CTsSplitter::BuildHeader(const uint8_t *data, size_t size, size_t cut) {
  header.clear();
  header.insert(header.end(), patPacket.begin(), patPacket.end());
  header.insert(header.end(), pmtPacket.begin(), pmtPacket.end());
  if (parameterSets.empty() || map.videoPid == kNullPid) return;

  // One PES without time stamps holding the latest parameter sets, whether
  // or not the unit at the cut repeats them (the head keeps one size); its
  // packets' counters run into the next video packet's.
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
  size_t next = cut;
  int next_continuity = -1;
  const size_t packetBytes = layout.packetBytes;
  for (; next + packetBytes <= size; next += packetBytes) {
    TsPacket fields;
    if (ReadTsPacket(data + next, layout, &fields) && fields.pid == map.videoPid && fields.hasPayload) {
      PesHeader video;
      if (fields.unitStart && ReadPesHeader(data + next + fields.payload, packetBytes - fields.payload, &video)) {
        pes[3] = video.streamId;
      }
      next_continuity = fields.continuity;
      break;
    }
  }
  if (next_continuity < 0) {
    const int last = lastContinuity[map.videoPid];
    next_continuity = last < 0 ? 0 : (last + 1) & 0x0F;
  }
  pes.insert(pes.end(), parameterSets.begin(), parameterSets.end());
  const size_t pesLength = pes.size() - 6;
  if (pesLength <= 0xFFFF) {
    pes[4] = static_cast<uint8_t>(pesLength >> 8);
    pes[5] = static_cast<uint8_t>(pesLength);
  }
  AppendPesPackets(pes, data, size, cut, next_continuity);
}

void CTsSplitter::AppendPesPackets(const std::vector<uint8_t> &pes, const uint8_t *data, size_t size, size_t cut,
                                   int next_continuity) {
  const size_t packetBytes = layout.packetBytes;
  const size_t packets = (pes.size() + 183) / 184;
  size_t taken = 0;
  for (size_t i = 0; i < packets; ++i) {
    std::vector<uint8_t> packet(packetBytes, 0xFF);
    if (layout.syncOffset != 0) {
      // The arrival time of the packet the inserted ones stand before.
      if (cut + layout.syncOffset <= size) std::memcpy(packet.data(), data + cut, layout.syncOffset);
    }
    uint8_t *p = packet.data() + layout.syncOffset;
    const size_t part = std::min<size_t>(184, pes.size() - taken);
    const int continuity = (next_continuity - static_cast<int>(packets - i) + 32) & 0x0F;
    p[0] = kTsSync;
    p[1] = static_cast<uint8_t>((i == 0 ? 0x40 : 0x00) | (map.videoPid >> 8));
    p[2] = static_cast<uint8_t>(map.videoPid);
    size_t payloadAt = 4;
    if (part < 184) {
      // Adaptation field stuffing fills the packet.
      p[3] = static_cast<uint8_t>(0x30 | continuity);
      const size_t fieldLength = 183 - part;
      p[4] = static_cast<uint8_t>(fieldLength);
      if (fieldLength > 0) p[5] = 0x00;
      payloadAt = 5 + fieldLength;
    } else {
      p[3] = static_cast<uint8_t>(0x10 | continuity);
    }
    std::memcpy(p + payloadAt, pes.data() + taken, part);
    taken += part;
    header.insert(header.end(), packet.begin(), packet.end());
  }
}
