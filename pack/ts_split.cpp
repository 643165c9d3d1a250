#include "pack/ts_split.h"

#include <algorithm>
#include <cstring>

#include "media/audio_frame.h"
#include "media/mpeg_clock.h"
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
// frame that ends at or before `picture` (a frame before the one that plays
// there): it belongs with the volume before a cut whose first picture shows
// at `picture`.
bool AudioPlaysBefore(const uint8_t *packet, const TsPacket &fields, uint32_t packetBytes, int64_t picture) {
  PesHeader pes;
  if (!PesStartPts(packet, fields, packetBytes, &pes)) return false;
  const size_t at = fields.payload + pes.headerBytes;
  if (at >= packetBytes) return false;
  for (AudioCodec codec : {AudioCodec::kMpegAudio, AudioCodec::kAac, AudioCodec::kAc3}) {
    const uint32_t ticks = AudioFrameTicks(codec, packet + at, packetBytes - at);
    if (ticks != 0) return ClockDifference(pes.pts + ticks, picture) <= 0;
  }
  return false;
}

}  // namespace

const std::vector<uint8_t> CTsSplitter::noSets;

CTsSplitter::CTsSplitter() { Reset(); }

void CTsSplitter::Reset() {
  layout = TsLayout{};
  residue = 0;
  carry.clear();
  programs.clear();
  map = ProgramMap{};
  patPacket.clear();
  lastContinuity.fill(-1);
  trackedBytes = 0;
  spacing.Reset();
  header.clear();
}

CTsSplitter::Band CTsSplitter::BandAt(int64_t room) const {
  if (room >= spacing.FallbackRoom(kTsPesStartRoom, kTsPesStartRoom)) return Band::kRandomAccess;
  if (room >= spacing.FallbackRoom(kTsAnyPacketRoom, kTsPesStartRoom)) return Band::kPesStart;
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
  bool keyStart = false;
  if (fields.pid == map.videoPid && fields.unitStart && map.videoCodec != VideoCodec::kUnknown) {
    const bool gathered = GatherUnitHead(data, size, pos, map.videoPid, map.videoCodec, head);
    if (!gathered && !flush) {
      *length = static_cast<uint32_t>(pos);
      return false;
    }
    const UnitHead unit = ReadUnitHead(map.videoCodec, head.data(), head.size());
    keyStart = unit.randomAccess;
    // A random access point ends the volume only when the next one is not
    // expected to fit (or a split is wanted now).
    const bool lastThatFits = SplitWantedInWrite() || spacing.IsLastThatFits(room - static_cast<int64_t>(pos));
    if ((unit.randomAccess && lastThatFits) || band == Band::kPesStart) cut = true;
  }
  // A program without video starts a volume at any PES of its streams.
  if (map.videoCodec == VideoCodec::kUnknown && fields.unitStart && IsOtherStream(fields.pid)) cut = true;
  if (!cut) return std::nullopt;
  bool complete = true;
  std::vector<OpenPes> open;
  std::vector<TsAudioSplit> splits;
  PlanOpenPes(data, size, pos, open, &complete, splits);
  // Another program's random access point may lie further on: the write
  // takes nothing, so that the staging ring offers more behind the cut, up
  // to its whole size (then the release is the flush).
  if (!complete && !flush && (pos != 0 || waitingPrograms != 0 || firstProgramWaits) && band != Band::kAnyPacket) {
    // What certainly ends this volume goes now while another program waits
    // for its point, so that the ring has room for the bytes that may show
    // it; an audio PES to split waits for the cut itself.
    size_t moved = 0;
    size_t end = pos;
    if (waitingPrograms != 0) {
      for (const TsAudioSplit &split : splits) {
        for (OpenPes &stream : open) {
          if (stream.pid == split.pid) stream.nextStart = split.pesStart;
        }
      }
      moved = MovedBytes(data, size, pos, open, &end);
    }
    const bool takeMoved = moved != 0 && static_cast<int64_t>(pos + moved) <= room;
    *length = static_cast<uint32_t>(takeMoved ? MoveOpenPesInFront(data, pos, end, open) : pos);
    return false;
  }
  audioHeads.clear();
  for (const TsAudioSplit &split : splits) {
    if (split.whole) continue;
    std::vector<uint8_t> second = HeadPacket(data, size, pos);
    ApplyTsAudioSplit(data, layout, split, second);
    audioHeads.emplace_back(split.pid, std::move(second));
  }
  size_t end = pos;
  const size_t at = MovedBytes(data, size, pos, open, &end) != 0 ? MoveOpenPesInFront(data, pos, end, open) : pos;
  if (plainCutPrograms != 0) {
    TraceValue("CPackManager: programs whose random access point lies beyond the write, cut plainly",
               plainCutPrograms);
  }
  if (!keyStart && map.videoCodec != VideoCodec::kUnknown) {
    WarnInWrite(SplitWarningKind::kOffKeyStart, at, "the volume begins off a key frame: no random-access point fitted");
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
  size_t sectionBytes = 0;
  const uint8_t *section = FirstSection(payload, payloadBytes, &sectionBytes);
  if (section == nullptr) return;
  if (fields.pid == kPatPid) {
    std::vector<uint16_t> pids;
    if (!ReadPatPrograms(section, sectionBytes, &pids)) return;
    // Programs the PAT still lists keep what is known of them.
    std::vector<Program> listed(pids.size());
    for (size_t i = 0; i < pids.size(); ++i) {
      if (Program *known = ProgramOfPmt(pids[i])) listed[i] = std::move(*known);
      listed[i].pmtPid = pids[i];
    }
    programs = std::move(listed);
    map = programs.front().map;
    patPacket.assign(packet, packet + layout.packetBytes);
    return;
  }
  Program *program = ProgramOfPmt(fields.pid);
  ProgramMap read;
  if (program == nullptr || !ReadPmtSection(section, sectionBytes, &read)) return;
  if (read.videoPid != program->map.videoPid || read.videoCodec != program->map.videoCodec) {
    program->parameterSets.clear();
    program->unitHeadOpen = false;
    if (program == &programs.front()) spacing.Reset();
  }
  program->map = read;
  program->pmtPacket.assign(packet, packet + layout.packetBytes);
  if (program == &programs.front()) map = read;
}

void CTsSplitter::TrackVideoPayload(Program &program, const uint8_t *payload, size_t size, bool unitStart,
                                    int64_t at) {
  std::vector<uint8_t> &unitHead = program.unitHead;
  if (unitStart) {
    PesHeader pes;
    unitHead.clear();
    program.unitHeadAt = at;
    program.unitHeadOpen = ReadPesHeader(payload, size, &pes) && pes.headerBytes <= size;
    if (!program.unitHeadOpen) return;
    payload += pes.headerBytes;
    size -= pes.headerBytes;
  }
  if (!program.unitHeadOpen) return;
  const VideoCodec codec = program.map.videoCodec;
  unitHead.insert(unitHead.end(), payload, payload + size);
  const UnitHead unit = ReadUnitHead(codec, unitHead.data(), unitHead.size());
  if (!unit.decided && unitHead.size() < kUnitHeadLimit) return;
  program.unitHeadOpen = false;
  if (unit.randomAccess && &program == &programs.front()) spacing.Note(program.unitHeadAt);
  if (unit.parameterSets && HasParameterSetsToFollow(program.map)) {
    program.parameterSets = ::ParameterSetsOf(codec, unitHead.data(), unitHead.size());
  }
}

bool CTsSplitter::GatherUnitHead(const uint8_t *data, size_t size, size_t pos, uint16_t pid, VideoCodec codec,
                                 std::vector<uint8_t> &out) const {
  out.clear();
  const size_t packetBytes = layout.packetBytes;
  bool first = true;
  for (size_t at = pos; at + packetBytes <= size; at += packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) break;
    if (fields.pid != pid || !fields.hasPayload) continue;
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
    if (out.size() >= kUnitHeadLimit || ReadUnitHead(codec, out.data(), out.size()).decided) return true;
  }
  return false;
}

namespace {

// For each undecided stream of `open` from `first` on: its first PES start
// at or behind `from` (each one's first start noted). With `picture` (a PTS,
// -1 for none), an audio PES that plays more than one frame before it is
// passed over.
void FindNextPesStarts(const uint8_t *data, size_t size, const TsLayout &layout, size_t from,
                       std::vector<CTsSplitterOpenPes> &open, size_t first, int64_t picture = -1) {
  size_t undecided = 0;
  for (size_t i = first; i < open.size(); ++i) undecided += open[i].decided ? 0 : 1;
  for (size_t at = from; at + layout.packetBytes <= size && undecided != 0; at += layout.packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) break;
    if (!fields.unitStart || !fields.hasPayload) continue;
    for (size_t i = first; i < open.size(); ++i) {
      CTsSplitterOpenPes &stream = open[i];
      if (stream.decided || stream.pid != fields.pid) continue;
      if (stream.firstStart == CTsSplitterOpenPes::kNoPes) stream.firstStart = at;
      if (picture >= 0 && AudioPlaysBefore(data + at, fields, layout.packetBytes, picture)) {
        stream.lastEarly = at;
        continue;
      }
      stream.decided = true;
      stream.nextStart = at;
      --undecided;
    }
  }
}

}  // namespace

void CTsSplitter::FindFirstProgramPesStarts(const uint8_t *data, size_t size, size_t cut,
                                            std::vector<OpenPes> &open) const {
  // The audio PES behind the cut that play more than one frame before the
  // video's first picture there go in front too, so a player that starts
  // at that picture drops none of the later volume's audio.
  TsPacket first;
  PesHeader picture;
  const bool timed = cut + layout.packetBytes <= size && ReadTsPacket(data + cut, layout, &first) &&
                     first.pid == map.videoPid && PesStartPts(data + cut, first, layout.packetBytes, &picture);
  FindNextPesStarts(data, size, layout, cut, open, 0, timed ? picture.pts : -1);
  for (OpenPes &stream : open) {
    // Audio before the picture up to the buffer's end: only the open PES
    // moves, as without a picture.
    if (stream.decided) continue;
    stream.beyond = true;
    if (stream.firstStart == OpenPes::kNoPes) continue;
    stream.decided = true;
    stream.nextStart = stream.firstStart;
  }
}

void CTsSplitter::PlanOpenPes(const uint8_t *data, size_t size, size_t cut, std::vector<OpenPes> &open,
                              bool *complete, std::vector<TsAudioSplit> &splits) {
  *complete = true;
  for (uint16_t pid : map.otherPids) {
    // A stream not seen before the cut has no PES open at it.
    open.push_back({pid, cut, lastContinuity[pid] < 0});
  }
  FindFirstProgramPesStarts(data, size, cut, open);
  // The last audio PES that plays early may hold frames that play at the
  // picture: split there, its first part goes in front with the rest.
  TsPacket first;
  PesHeader picture;
  const bool timed = cut + layout.packetBytes <= size && ReadTsPacket(data + cut, layout, &first) &&
                     first.pid == map.videoPid && PesStartPts(data + cut, first, layout.packetBytes, &picture);
  for (OpenPes &stream : open) {
    TsAudioSplit split;
    if (!timed || stream.lastEarly == OpenPes::kNoPes) continue;
    if (!PlanTsAudioSplit(data, size, layout, stream.lastEarly, stream.pid, picture.pts, &split)) continue;
    stream.decided = true;
    stream.beyond = false;
    stream.nextStart = split.packet + layout.packetBytes;
    splits.push_back(split);
  }
  firstProgramWaits = false;
  for (const OpenPes &stream : open) {
    if (!stream.decided || stream.beyond) *complete = false;
    if (stream.beyond) firstProgramWaits = true;
  }
  plainCutPrograms = 0;
  waitingPrograms = 0;
  for (size_t i = 1; i < programs.size(); ++i) {
    PlanOtherProgram(data, size, cut, programs[i].map, open, complete, splits);
  }
}

size_t CTsSplitter::MovedBytes(const uint8_t *data, size_t size, size_t cut, const std::vector<OpenPes> &open,
                               size_t *end) const {
  *end = cut;
  for (const OpenPes &stream : open) {
    if (stream.decided) *end = std::max(*end, stream.nextStart);
  }
  size_t moved = 0;
  for (size_t at = cut; at < *end && at + layout.packetBytes <= size; at += layout.packetBytes) {
    TsPacket fields;
    if (ReadTsPacket(data + at, layout, &fields) && BelongsInFront(open, at, fields)) moved += layout.packetBytes;
  }
  return moved;
}

void CTsSplitter::PlanOtherProgram(const uint8_t *data, size_t size, size_t cut, const ProgramMap &other,
                                   std::vector<OpenPes> &open, bool *complete, std::vector<TsAudioSplit> &splits) {
  size_t from = cut;
  int64_t picture = -1;  // the PTS of its picture at `from`
  if (other.videoCodec != VideoCodec::kUnknown) {
    // Its video's first random access point at or behind the cut.
    bool found = false;
    size_t lastStart = cut;  // its last video PES start seen
    std::vector<uint8_t> head;
    for (size_t at = cut; at + layout.packetBytes <= size && !found; at += layout.packetBytes) {
      TsPacket fields;
      if (!ReadTsPacket(data + at, layout, &fields)) break;
      if (fields.pid != other.videoPid || !fields.unitStart || !fields.hasPayload) continue;
      lastStart = at;
      if (!GatherUnitHead(data, size, at, other.videoPid, other.videoCodec, head)) break;
      if (ReadUnitHead(other.videoCodec, head.data(), head.size()).randomAccess) {
        found = true;
        from = at;
        PesHeader pes;
        if (PesStartPts(data + at, fields, layout.packetBytes, &pes)) picture = pes.pts;
      }
    }
    if (!found) {
      // Beyond the buffer: the program's packets before its last video PES
      // start in the buffer still go in front (its whole pictures before
      // the point); from there on it keeps the plain cut.
      *complete = false;
      ++plainCutPrograms;
      ++waitingPrograms;
      open.push_back({other.videoPid, lastStart, true});
      for (uint16_t pid : other.otherPids) open.push_back({pid, lastStart, true});
      return;
    }
    open.push_back({other.videoPid, from, true});
  }
  const size_t streams = open.size();
  for (uint16_t pid : other.otherPids) open.push_back({pid, from, from == cut && lastContinuity[pid] < 0});
  // As for the first program: its audio PES behind the point that play
  // more than one frame before its picture go in front, the last of them
  // split where it holds frames that play at the picture.
  FindNextPesStarts(data, size, layout, from, open, streams, picture);
  for (size_t i = streams; i < open.size(); ++i) {
    TsAudioSplit split;
    OpenPes &stream = open[i];
    if (picture < 0 || stream.lastEarly == OpenPes::kNoPes) continue;
    if (!PlanTsAudioSplit(data, size, layout, stream.lastEarly, stream.pid, picture, &split)) continue;
    stream.decided = true;
    stream.nextStart = split.packet + layout.packetBytes;
    splits.push_back(split);
  }
  for (size_t i = streams; i < open.size(); ++i) {
    if (open[i].decided) continue;
    *complete = false;
    ++waitingPrograms;
    // Audio that plays early up to the buffer's end: the PES open at the
    // point still goes in front, as without a picture.
    if (open[i].firstStart != OpenPes::kNoPes) {
      open[i].decided = true;
      open[i].nextStart = open[i].firstStart;
      continue;
    }
    // A PES open at the random access point whose end lies beyond: what
    // comes before the point still goes in front of the cut.
    open[i] = {open[i].pid, from, true};
  }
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
  for (const Program &program : programs) header.insert(header.end(), program.pmtPacket.begin(), program.pmtPacket.end());
  std::vector<size_t> clocks;
  for (const Program &program : programs) {
    if (AppendClockPacket(program, data, size, cut)) clocks.push_back(header.size() - layout.packetBytes);
    AppendParameterSets(program, data, size, cut);
  }
  AppendAudioSlots(data, size, cut);
  SetClockCounters(clocks, data, size, cut);
}

void CTsSplitter::AppendAudioSlots(const uint8_t *data, size_t size, size_t cut) {
  for (const Program &program : programs) {
    for (uint16_t pid : program.map.otherPids) {
      const auto second =
          std::find_if(audioHeads.begin(), audioHeads.end(), [pid](const auto &h) { return h.first == pid; });
      if (second != audioHeads.end()) {
        header.insert(header.end(), second->second.begin(), second->second.end());
        continue;
      }
      std::vector<uint8_t> packet = HeadPacket(data, size, cut);
      AppendNullPacket(packet);
    }
  }
  audioHeads.clear();
}

std::vector<uint8_t> CTsSplitter::HeadPacket(const uint8_t *data, size_t size, size_t cut) const {
  std::vector<uint8_t> packet(layout.packetBytes, 0xFF);
  // The arrival time of the packet the inserted ones stand before.
  if (layout.syncOffset != 0 && cut + layout.syncOffset <= size) std::memcpy(packet.data(), data + cut, layout.syncOffset);
  return packet;
}

void CTsSplitter::AppendNullPacket(std::vector<uint8_t> &packet) {
  // A payload of stuffing bytes.
  uint8_t *p = packet.data() + layout.syncOffset;
  p[0] = kTsSync;
  p[1] = static_cast<uint8_t>(kNullPid >> 8);
  p[2] = static_cast<uint8_t>(kNullPid);
  p[3] = 0x10;
  header.insert(header.end(), packet.begin(), packet.end());
}

bool CTsSplitter::AppendClockPacket(const Program &program, const uint8_t *data, size_t size, size_t cut) {
  std::vector<uint8_t> packet = HeadPacket(data, size, cut);
  const uint16_t pid = program.map.pcrPid;
  if (program.lastPcr < 0 || pid == kNullPid) {
    AppendNullPacket(packet);
    return false;
  }
  uint8_t *p = packet.data() + layout.syncOffset;
  const uint64_t base = static_cast<uint64_t>(program.lastPcr) & ((uint64_t{1} << 33) - 1);
  p[0] = kTsSync;
  p[1] = static_cast<uint8_t>(pid >> 8);
  p[2] = static_cast<uint8_t>(pid);
  p[3] = 0x20;  // adaptation field only; the counter comes later
  p[4] = 183;
  p[5] = 0x10;  // PCR flag
  p[6] = static_cast<uint8_t>(base >> 25);
  p[7] = static_cast<uint8_t>(base >> 17);
  p[8] = static_cast<uint8_t>(base >> 9);
  p[9] = static_cast<uint8_t>(base >> 1);
  p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E);  // reserved bits, extension 0
  p[11] = 0;
  header.insert(header.end(), packet.begin(), packet.end());
  return true;
}

void CTsSplitter::SetClockCounters(const std::vector<size_t> &clocks, const uint8_t *data, size_t size, size_t cut) {
  const size_t packetBytes = layout.packetBytes;
  for (size_t at : clocks) {
    uint8_t *p = header.data() + at + layout.syncOffset;
    const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    int next = -1;
    for (size_t later = at + packetBytes; later + packetBytes <= header.size() && next < 0; later += packetBytes) {
      TsPacket fields;
      if (ReadTsPacket(header.data() + later, layout, &fields) && fields.pid == pid && fields.hasPayload) {
        next = fields.continuity;
      }
    }
    for (size_t later = cut; later + packetBytes <= size && next < 0; later += packetBytes) {
      TsPacket fields;
      if (ReadTsPacket(data + later, layout, &fields) && fields.pid == pid && fields.hasPayload) next = fields.continuity;
    }
    const int counter = next >= 0 ? (next + 15) & 0x0F : (lastContinuity[pid] < 0 ? 0 : lastContinuity[pid]);
    p[3] = static_cast<uint8_t>(0x20 | counter);
  }
}

void CTsSplitter::AppendParameterSets(const Program &program, const uint8_t *data, size_t size, size_t cut) {
  const uint16_t pid = program.map.videoPid;
  if (program.parameterSets.empty() || pid == kNullPid) return;

  // One PES holding the latest parameter sets with the stamps of the unit
  // it opens; its packets' counters run into the stream's next packet's.
  // Its header has room for a PTS and a DTS, stuffed where the unit has
  // fewer. Where the unit carries parameter sets itself, null packets of
  // the same count stand in its place (a reader then meets the stamps and
  // the program's clock first in the stream's own packets): either way the
  // head keeps one size.
  constexpr uint8_t kStampRoom = 10;
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, kStampRoom};
  PesHeader unit;
  size_t next = cut;
  int next_continuity = -1;
  const size_t packetBytes = layout.packetBytes;
  for (; next + packetBytes <= size; next += packetBytes) {
    TsPacket fields;
    if (ReadTsPacket(data + next, layout, &fields) && fields.pid == pid && fields.hasPayload) {
      PesHeader video;
      if (fields.unitStart && ReadPesHeader(data + next + fields.payload, packetBytes - fields.payload, &video)) {
        pes[3] = video.streamId;
        unit = video;
      }
      next_continuity = fields.continuity;
      break;
    }
  }
  std::vector<uint8_t> head;
  const bool unitHasSets = unit.streamId != 0 &&
                           GatherUnitHead(data, size, next, pid, program.map.videoCodec, head) &&
                           ReadUnitHead(program.map.videoCodec, head.data(), head.size()).parameterSets;
  if (next_continuity < 0) {
    const int last = lastContinuity[pid];
    next_continuity = last < 0 ? 0 : (last + 1) & 0x0F;
  }
  uint8_t stamps[kStampRoom];
  std::fill(stamps, stamps + kStampRoom, uint8_t{0xFF});
  if (unit.hasPts) {
    pes[7] = unit.hasDts ? 0xC0 : 0x80;
    WriteTimeStamp(stamps, unit.hasDts ? kPtsWithDtsPrefix : kPtsOnlyPrefix, unit.pts);
    if (unit.hasDts) WriteTimeStamp(stamps + 5, kDtsPrefix, unit.dts);
  }
  pes.insert(pes.end(), stamps, stamps + kStampRoom);
  pes.insert(pes.end(), program.parameterSets.begin(), program.parameterSets.end());
  const size_t pesLength = pes.size() - 6;
  if (pesLength <= 0xFFFF) {
    pes[4] = static_cast<uint8_t>(pesLength >> 8);
    pes[5] = static_cast<uint8_t>(pesLength);
  }
  AppendPesPackets(pes, unitHasSets ? kNullPid : pid, data, size, cut, next_continuity);
}

void CTsSplitter::AppendPesPackets(const std::vector<uint8_t> &pes, uint16_t pid, const uint8_t *data, size_t size,
                                   size_t cut, int next_continuity) {
  const size_t packets = (pes.size() + 183) / 184;
  size_t taken = 0;
  for (size_t i = 0; i < packets; ++i) {
    std::vector<uint8_t> packet = HeadPacket(data, size, cut);
    if (pid == kNullPid) {
      AppendNullPacket(packet);
      continue;
    }
    uint8_t *p = packet.data() + layout.syncOffset;
    const size_t part = std::min<size_t>(184, pes.size() - taken);
    const int continuity = (next_continuity - static_cast<int>(packets - i) + 32) & 0x0F;
    p[0] = kTsSync;
    p[1] = static_cast<uint8_t>((i == 0 ? 0x40 : 0x00) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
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
