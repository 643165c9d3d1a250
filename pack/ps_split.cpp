// The MPEG side of the pack manager: probing for the reference time stamps
// and the stored header, choosing split points, and shifting the clocks of
// everything written after a split.
//
// All work is one forward pass over the caller's buffer, rewriting in place
// the bytes this call reports as consumed. Nothing outside the buffer is read
// or written (pack/mpeg_units.h bounds every unit and field).
#include <algorithm>
#include <cstring>

#include "util/byte_codec.h"
#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "pack/pack_manager.h"

namespace {

constexpr int64_t kBit32 = int64_t{1} << 32;

}  // namespace

bool CPackManager::IsAnchor(const PackStamps &stamps) const {
  // Program audio has a PTS alone: any time-stamped packet may start a
  // volume. Otherwise an anchor picture: PTS and DTS present and different.
  if (mpeg.wantedKind == kPtsAlone) return stamps.kind >= kPtsAlone;
  return stamps.kind == kPtsWithDts && stamps.pts != stamps.dts;
}

int64_t CPackManager::ReadPackScr(const BYTE *data, size_t size, size_t pack) {
  // Each pack in its own form, whatever the family says: an MPEG-1 pack in
  // an MPEG-2 stream (or the other way round) keeps a valid clock.
  switch (PackFormAt(data, size, pack)) {
    case PackForm::kMpeg2: return ReadMpeg2Scr(data + pack + 4).base;
    case PackForm::kMpeg1: return ReadMpeg1Scr(data + pack + 4);
    case PackForm::kNone: break;
  }
  return 0;
}

CPackManager::PackStamps CPackManager::FindPackStamps(const BYTE *data, size_t size,
                                                      size_t pack) const {
  PackStamps found;
  WalkPackPackets(data, size, pack,
                  [&](size_t pos) { return TakePacketStamps(&found, ReadPacketStamps(data, size, pos)); });
  return found;
}

void CPackManager::NotePackClock(const PackStamps &stamps, int64_t scr) {
  if (stamps.kind != kNoStamps) {
    mpeg.packPts = stamps.pts;
    mpeg.packDts = stamps.dts;
  }
  mpeg.packScr = scr;
}

bool CPackManager::TakePacketStamps(PackStamps *found, const PacketStamps &stamps) const {
  if (stamps.kind == kPtsAlone && found->kind == kNoStamps) {
    *found = {kPtsAlone, stamps.pts, stamps.pts};
  } else if (stamps.kind == kPtsWithDts && found->kind < kPtsWithDts) {
    *found = {kPtsWithDts, stamps.pts, stamps.dts};
  }
  return !(found->kind != kNoStamps && found->kind >= mpeg.wantedKind);
}

void CPackManager::TrimToLastPack(BYTE *data, DWORD *length) {
  size_t size = *length;
  size_t first = FindPackStart(data, size, 0);
  if (first == kNoUnit) {
    *length = 0;
    return;
  }
  size_t last = first;
  size_t pos = first;
  while (pos < size && size - pos > 6) {
    if (IsStartCodeAt(data, size, pos)) {
      uint8_t id = data[pos + 3];
      if (id == kPackId) {
        last = pos;
        pos += PackHeaderLength(data, size, pos);
        continue;
      }
      if (id >= kSystemHeaderId) {
        pos = StepOverUnit(data, size, pos);
        continue;
      }
    }
    size_t next = FindStartCodePrefix(data, size, pos + 1);
    pos = next == kNoUnit ? size : next;
  }
  *length = static_cast<DWORD>(last);
}

BOOL CPackManager::ProbeMpeg(BYTE *data, DWORD *length, DWORD hint) {
  if (!mpeg.packSeen && FindPackStart(data, *length, 0) != kNoUnit) {
    // A program stream of audio alone, whatever code it came with, splits
    // where an audio packet carries a PTS.
    mpeg.audioOnly = IsAudioOnlyProgram(data, *length);
    mpeg.packSeen = true;
  }
  // With a hint nothing more comes behind these bytes for now (the end of
  // the stream, or a staging ring full of one pack): the last pack is looked
  // at too, or a stream whose packs lie farther apart than the ring would
  // never show the probe a pack.
  if (hint == kHintMoreFollows) TrimToLastPack(data, length);
  size_t size = *length;
  mpeg.wantedKind = streamFormat == kFormatMpeg1Audio || streamFormat == kFormatMpeg2Audio ||
                            mpeg.audioOnly
                        ? kPtsAlone
                        : kPtsWithDts;

  size_t pack = FindPackStart(data, size, 0);
  if (pack == kNoUnit) {
    *length = 0;
    return !mpeg.ReferenceKnown();
  }
  bool storedThisCall = false;
  size_t consumed = pack;
  while (pack != kNoUnit) {
    consumed = pack;
    NoteVideoStream(data, size, pack);
    NoteParameterSets(data, size, pack);
    if (!mpeg.ReferenceKnown()) {
      PackStamps stamps = FindPackStamps(data, size, pack);
      if (IsAnchor(stamps)) {
        mpeg.refPts = stamps.pts;
        mpeg.refDts = stamps.dts;
        storedThisCall = false;
      }
      if (stamps.kind != kNoStamps && mpeg.refScr == 0) mpeg.refScr = ReadPackScr(data, size, pack);
    }
    // The stream's own headers, each with the bytes before it in this pack
    // (so the first brings the pack header along), go to the stored header:
    // those of one pack only, so every later volume starts with one clock.
    // A program stream map and padding behind the system header come along;
    // packets with payload never do (they would be written twice).
    // mpeg.refScr stays: it is the clock that goes with the reference stamps.
    size_t pos = pack + PackHeaderLength(data, size, pack);
    const bool storing = !mpeg.headerStored;
    while (storing && pos < size && IsStartCodeAt(data, size, pos)) {
      uint8_t id = data[pos + 3];
      bool take = id == kSystemHeaderId ||
                  (headerLength != 0 && (id == kPaddingId || id == kProgramStreamMapId));
      size_t unitLength = UnitLength(data, size, pos);
      if (!take || unitLength == 0) break;
      size_t unitEnd = StepOverUnit(data, size, pos);
      size_t count = unitEnd - consumed;
      if (!headerBuffer.Reserve(static_cast<uint64_t>(headerLength) + count)) {
        *length = static_cast<DWORD>(size);
        return FALSE;
      }
      std::memcpy(headerBuffer.GetData() + headerLength, data + consumed, count);
      headerLength += static_cast<uint32_t>(count);
      storedThisCall = true;
      consumed = unitEnd;
      pos = unitEnd;
    }
    if (headerLength != 0) mpeg.headerStored = true;
    pack = FindPackStart(data, size, pos);
  }
  *length = static_cast<DWORD>(consumed);
  return !(mpeg.ReferenceKnown() && !storedThisCall);
}

bool CPackManager::FindUnitAnchor(const BYTE *data, size_t size, size_t pack,
                                  PackStamps *anchor) const {
  size_t next = FindPackStart(data, size, pack + PackHeaderLength(data, size, pack));
  while (next != kNoUnit) {
    if (IsNavigationPack(data, size, next)) return false;
    PackStamps stamps = FindPackStamps(data, size, next);
    if (IsAnchor(stamps)) {
      *anchor = stamps;
      return true;
    }
    next = FindPackStart(data, size, next + PackHeaderLength(data, size, next));
  }
  return false;
}

int64_t CPackManager::BytesToBoundary() {
  if (volumeCount == 0) return INT64_MAX;
  // The room counts data bytes; a later volume holds the stored header too.
  int64_t room = GetRoomLeftForWriting(FALSE);
  if (writeVolume > 0) room -= headerLength;
  return room < 0 ? 0 : room;
}

bool CPackManager::CurrentVolumeEmpty() const {
  return volumeCount != 0 && writePosition == volumeStarts[writeVolume];
}

// The boundary is a hard limit. While the room before it runs low, a
// volume may end before, best first:
//   1. a random-access pack: one in which a video access unit a decoder can
//      start from opens (told by the stream's own codec; while that is not
//      known, an anchor pack), a navigation pack for DVD, a pack with a
//      time-stamped packet for audio alone; from the moment the write nears
//      the 4 MiB reserve;
//   2. an anchor pack (a video packet with a PTS and a different DTS), once
//      less than kAnchorFallbackRoom is left;
//   3. any pack start, once less than kAnyPackFallbackRoom is left;
//   4. the pack, packet or write that would cross the boundary: it starts
//      the next volume, so no volume ever exceeds the boundary.
// Each step begins after a quarter of the reserve more is spent, so the
// last one still lands well inside the reserve for writes of the sink's
// size (256 KiB) and packets of at most 64 KiB.
SplitLevel CPackManager::LevelToTake(int64_t room, size_t at) const {
  const int64_t left = room - static_cast<int64_t>(at);
  if (left < kAnyPackFallbackRoom) return SplitLevel::kAnyPack;
  if (left < kAnchorFallbackRoom) return SplitLevel::kAnchor;
  return SplitLevel::kRandomAccess;
}

SplitLevel CPackManager::ClassifyPack(const BYTE *data, size_t size, size_t available, size_t pack,
                                      const PackStamps &stamps, PackStamps *restart, size_t *cut,
                                      bool *undecided) {
  *restart = stamps;
  *cut = pack;
  *undecided = false;
  if ((streamFormat & kFamilyDvd) != 0) {
    // A navigation pack starts the unit; the unit's first anchor picture
    // gives the stamps its volume restarts from.
    if (FindNavigationPackets(data, size, pack).pciData != kNoUnit &&
        FindUnitAnchor(data, available, pack, restart)) {
      return SplitLevel::kRandomAccess;
    }
  } else if (mpeg.wantedKind == kPtsAlone) {
    if (IsAnchor(stamps)) return SplitLevel::kRandomAccess;
  } else if (mpeg.videoCodec != VideoCodec::kUnknown) {
    // The codec is known: the stream's own access units tell.
    // The whole buffer is looked into, the last (unfinished) pack too.
    const size_t packet = RandomAccessPacket(data, available, pack, undecided);
    if (packet != kNoUnit) {
      // In a pack of several packets (multiplexers that write packs far
      // apart) the volume begins at the packet itself: the stored header
      // gives it a pack header, and what comes before stays with the
      // previous volume.
      if (packet != FirstUnitOfPack(data, size, pack)) *cut = packet;
      return SplitLevel::kRandomAccess;
    }
  } else if (IsAnchor(stamps)) {
    return SplitLevel::kRandomAccess;
  }
  if (stamps.kind == kPtsWithDts && stamps.pts != stamps.dts) return SplitLevel::kAnchor;
  return SplitLevel::kAnyPack;
}

void CPackManager::FixOffsets() {
  // One offset for every clock reference, PTS and DTS after the cut, so
  // that what the multiplexer wrote between them (decode order, PTS - DTS,
  // audio against video, stamps against the clock) stays as it was. The
  // volume's first clock reference becomes the reference clock (the first
  // volume's), unless that would take the split pack's stamps below zero.
  // Without a reference there is no time to restart from: the volume keeps
  // the stream's own clocks.
  int64_t delta = 0;
  if (mpeg.ReferenceKnown()) {
    delta = mpeg.refScr - mpeg.packScr;
    const int64_t lowest = std::min(mpeg.packPts, mpeg.packDts);
    if (lowest + delta < 0) delta = -lowest;
  }
  mpeg.ptsDelta = mpeg.dtsDelta = mpeg.scrDelta = delta;
}

BOOL CPackManager::SplitBefore(DWORD *length, size_t at, const char *what) {
  FixOffsets();
  mpeg.packetCarry = 0;
  *length = static_cast<DWORD>(at);
  trace.Trace(50000, what, static_cast<unsigned long long>(at));
  return TRUE;
}

BOOL CPackManager::ScanPackless(BYTE *data, DWORD *length, int64_t room) {
  // The rest of a packet that began in an earlier write, then the packets
  // of the pack it belongs to, rewritten like the pack's first ones; the
  // bytes before the first pack go out with them. A packet that would cross
  // the boundary starts the next volume, or the write does.
  size_t size = *length;
  size_t pos = static_cast<size_t>(std::min<uint64_t>(mpeg.packetCarry, size));
  if (static_cast<int64_t>(pos) > room) return SplitBefore(length, 0, "CPackManager: split at the write");
  mpeg.packetCarry -= pos;
  if (mpeg.packetCarry == 0) {
    PacketWalk walk = RewritePackets(data, size, pos, room);
    pos = walk.end;
    if (walk.crosses) return SplitBefore(length, pos, "CPackManager: split before packet at offset");
  }
  size_t first = FindPackStart(data, size, pos);
  size_t out = first == kNoUnit ? size : first;
  if (static_cast<int64_t>(out) > room) {
    if (mpeg.packetCarry != 0) {
      // The bytes are a packet's middle: the write itself starts the next volume.
      return SplitBefore(length, 0, "CPackManager: split at the write");
    }
    return SplitBefore(length, static_cast<int64_t>(pos) <= room ? pos : 0,
                       "CPackManager: split before unpacked bytes at offset");
  }
  if (first != kNoUnit) mpeg.packetCarry = 0;
  *length = static_cast<DWORD>(out);
  return FALSE;
}

bool CPackManager::EndsScanAtPack(BYTE *data, DWORD *length, size_t available, size_t size, size_t pack,
                                  int64_t room, DWORD hint, BOOL *result) {
  PackStamps stamps = FindPackStamps(data, size, pack);
  NotePackClock(stamps, ReadPackScr(data, size, pack));

  PackStamps restart;
  size_t cut = pack;
  bool undecided = false;
  const SplitLevel level = ClassifyPack(data, size, available, pack, stamps, &restart, &cut, &undecided);
  const SplitLevel wanted = LevelToTake(room, pack);
  if (undecided && wanted == SplitLevel::kRandomAccess && hint == kHintMoreFollows) {
    // Whether this pack opens a random access point lies in bytes not
    // here yet: the packs before it go out, it is looked at again with
    // more behind it (a full staging ring ends the wait).
    *length = static_cast<DWORD>(pack);
    *result = FALSE;
    return true;
  }
  bool crosses = false;
  if (level < wanted) {
    // Would this pack cross the boundary? Then it starts the next volume.
    size_t next = FindPackStart(data, size, PackWalkEnd(data, size, pack));
    crosses = static_cast<int64_t>(next == kNoUnit ? size : next) > room;
  }
  // A split at the buffer's first byte while the volume holds nothing
  // yet would only open another empty volume: a pack too large for the
  // room is cut between its packets instead (below).
  const bool progress = pack != 0 || !CurrentVolumeEmpty();
  if (level >= wanted && cut != pack && static_cast<int64_t>(cut) <= room) {
    // The packets before the cut stay here, rewritten like any pack.
    RewritePack(data, cut, pack, INT64_MAX);
    *result = SplitAtCut(data, length, available, cut, hint, "CPackManager: split before packet at offset");
    return true;
  }
  if ((level >= wanted || crosses) && progress) {
    if (level == SplitLevel::kRandomAccess) {
      mpeg.packPts = restart.pts;
      mpeg.packDts = restart.dts;
    }
    *result = SplitAtCut(data, length, available, pack, hint,
                         level == SplitLevel::kRandomAccess ? "CPackManager: split before pack at offset"
                                                            : "CPackManager: fallback split before pack at offset");
    return true;
  }
  return false;
}

BOOL CPackManager::ScanMpegSplit(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  if (mpeg.splitPending) {
    if (IsSplitPending()) return TakePendingSplit(data, length, hint);
    mpeg.splitPending = false;  // the write went elsewhere: the split is chosen anew
  }
  size_t available = *length;
  randomAccess.Clear();
  if (hint == kHintMoreFollows) TrimToLastPack(data, length);
  size_t size = *length;
  const int64_t room = nearBoundary ? BytesToBoundary() : INT64_MAX;
  if (!IsPackStartAt(data, size, 0)) return ScanPackless(data, length, room);

  size_t pack = 0;
  size_t consumed = pack;
  while (pack != kNoUnit) {
    consumed = pack;
    NoteVideoStream(data, size, pack);
    NoteParameterSets(data, size, pack);
    PacketWalk walk;
    if (nearBoundary) {
      BOOL split = FALSE;
      if (EndsScanAtPack(data, length, available, size, pack, room, hint, &split)) return split;
      walk = RewritePack(data, size, pack, room);
      if (walk.crosses) return SplitBefore(length, walk.end, "CPackManager: split before packet at offset");
    } else {
      // Far from the boundary one walk rewrites the pack and reads its
      // stamps and clock as they were.
      walk = RewritePack(data, size, pack, room);
      NotePackClock(walk.stamps, walk.scr);
    }
    size_t next = FindPackStart(data, size, walk.end);
    if (next == kNoUnit) {
      consumed = walk.end;
      break;
    }
    pack = next;
  }
  *length = static_cast<DWORD>(consumed);
  return FALSE;
}

PacketStamps CPackManager::RewritePacketStamps(BYTE *data, size_t size, size_t packet) {
  PacketStamps stamps = ReadPacketStamps(data, size, packet);
  if (stamps.kind == kPtsAlone) {
    WriteTimeStamp(data + stamps.ptsAt, kPtsOnlyPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
  } else if (stamps.kind == kPtsWithDts) {
    WriteTimeStamp(data + stamps.ptsAt, kPtsWithDtsPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
    WriteTimeStamp(data + stamps.dtsAt, kDtsPrefix, ShiftClock(stamps.dts, mpeg.dtsDelta));
  }
  return stamps;
}

CPackManager::PacketWalk CPackManager::RewritePackets(BYTE *data, size_t size, size_t pos,
                                                      int64_t room) {
  mpeg.packetCarry = 0;
  PacketWalk walk{pos, false};
  // The pack's stamps are those of the packets directly behind one another.
  bool taking = true;
  while (pos < size && size - pos > 12) {
    if (IsStartCodeAt(data, size, pos)) {
      uint8_t id = data[pos + 3];
      if (id < kFirstPacketId) break;  // the next pack, or another start code
      size_t length = UnitLength(data, size, pos);
      if (length != 0 && static_cast<int64_t>(pos + length) > room) {
        walk.end = pos;
        walk.crosses = true;
        return walk;
      }
      if (IsTimeStampedId(id)) {
        const PacketStamps stamps = RewritePacketStamps(data, size, pos);
        if (taking) taking = TakePacketStamps(&walk.stamps, stamps);
        NoteAudioStream(data, size, pos);
      }
      if (length != 0 && length > size - pos) {
        // The packet goes on in the next write.
        mpeg.packetCarry = length - (size - pos);
        walk.end = size;
        return walk;
      }
      pos = StepOverUnit(data, size, pos);
      continue;
    }
    taking = false;
    size_t next = FindStartCodePrefix(data, size, pos + 1);
    if (next == kNoUnit || size - next < 12) {
      walk.end = size;
      return walk;
    }
    pos = next;
  }
  walk.end = pos;
  return walk;
}

CPackManager::PacketWalk CPackManager::RewritePack(BYTE *data, size_t size, size_t pack,
                                                   int64_t room) {
  PacketWalk walk = RewritePackets(data, size, FirstUnitOfPack(data, size, pack), room);

  bool dvd = StreamFormatFamilyOf(streamFormat) == kFamilyDvd;
  int64_t scr = 0;
  switch (PackFormAt(data, size, pack)) {
    case PackForm::kMpeg2: {
      Mpeg2Scr old = ReadMpeg2Scr(data + pack + 4);
      walk.scr = old.base;
      scr = ShiftClock(old.base, mpeg.scrDelta);
      if (dvd) scr &= ~kBit32;
      WriteMpeg2Scr(data + pack + 4, scr, old.extension, dvd);
      break;
    }
    case PackForm::kMpeg1:
      walk.scr = ReadMpeg1Scr(data + pack + 4);
      scr = ShiftClock(walk.scr, mpeg.scrDelta);
      if (dvd) scr &= ~kBit32;
      WriteMpeg1Scr(data + pack + 4, scr);
      break;
    case PackForm::kNone:
      return walk;
  }
  if (dvd && IsNavigationPack(data, size, pack)) RewriteNavigationFields(data, size, pack, scr);
  return walk;
}

void CPackManager::RewriteNavigationFields(BYTE *data, size_t size, size_t pack, int64_t scr) {
  size_t nearEnd = pack + kDvdPackBytes < size ? pack + kDvdPackBytes : size;
  NavigationPackets close = FindNavigationPackets(data, nearEnd, pack);
  if (close.dsiData != kNoUnit && close.dsiData + kDsiScrOffset + 4 <= nearEnd) {
    PutBE32(data + close.dsiData + kDsiScrOffset, static_cast<uint32_t>(scr));
  }
  NavigationPackets all = FindNavigationPackets(data, size, pack);
  if (all.pciData == kNoUnit) return;
  for (size_t field : {kPciStartPtmOffset, kPciEndPtmOffset, kPciSequenceEndPtmOffset}) {
    size_t at = all.pciData + field;
    if (at + 4 > size) continue;
    int64_t value = static_cast<int32_t>(GetBE32(data + at));
    PutBE32(data + at, static_cast<uint32_t>(ShiftClock(value, mpeg.dtsDelta)));
  }
}
