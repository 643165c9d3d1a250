// The scan of a program stream for split points: away from the boundary
// every pack is rewritten with the current offsets; near it each pack is
// weighed as the first pack of the next volume (LevelToTake's rule), and
// the write is shortened to end before the one taken.
#include <algorithm>

#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "pack/ps_split.h"

int64_t CPsSplitter::BytesToBoundary(CVolumeSetView set) const {
  if (set.VolumeCount() == 0) return INT64_MAX;
  // The room counts data bytes; a later volume holds the stored header too.
  int64_t room = set.RoomLeft(false);
  if (set.CurrentVolume() > 0) room -= headerLength;
  return room < 0 ? 0 : room;
}

// The boundary is a hard limit. While the room before it runs low, a
// volume may end before, best first:
//   1. a random-access pack: one in which a video access unit a decoder can
//      start from opens (told by the stream's own codec; while that is not
//      known, an anchor pack), a navigation pack for DVD, a pack with a
//      time-stamped packet for audio alone; from the moment the write nears
//      the 4 MiB reserve, the last that fits: the one after which less room
//      is left than the next is expected to take (pack/random_access_spacing.h);
//   2. an anchor pack (a video packet with a PTS and a different DTS), once
//      less than kAnchorFallbackRoom is left;
//   3. any pack start, once less than kAnyPackFallbackRoom is left;
//   4. the pack, packet or write that would cross the boundary: it starts
//      the next volume, so no volume ever exceeds the boundary.
// While the spacing is unknown each step begins after a quarter of the
// reserve more is spent, so the last one still lands well inside the
// reserve for writes of the sink's size (256 KiB) and packets of at most
// 64 KiB. Once it is known the rooms shrink into the spacing's margin
// (CRandomAccessSpacing::FallbackRoom), below the room an expected
// random-access pack comes with.
SplitLevel CPsSplitter::LevelToTake(int64_t room, size_t at) const {
  const int64_t left = room - static_cast<int64_t>(at);
  const CRandomAccessSpacing &spacing = mpeg.spacing;
  if (left < spacing.FallbackRoom(kAnyPackFallbackRoom, kAnchorFallbackRoom)) return SplitLevel::kAnyPack;
  if (left < spacing.FallbackRoom(kAnchorFallbackRoom, kAnchorFallbackRoom)) return SplitLevel::kAnchor;
  return SplitLevel::kRandomAccess;
}

CPsSplitter::PackWorth CPsSplitter::ClassifyPack(const PackScan &scan, size_t pack, const PackStamps &stamps) {
  const uint8_t *data = scan.data;
  PackWorth worth;
  worth.restart = stamps;
  worth.cut = pack;
  if ((format & kFamilyDvd) != 0) {
    // A navigation pack starts the unit; the unit's first anchor picture
    // gives the stamps its volume restarts from.
    if (FindNavigationPackets(data, scan.size, pack).pciData != kNoUnit &&
        FindUnitAnchor(data, scan.available, pack, &worth.restart)) {
      worth.level = SplitLevel::kRandomAccess;
      return worth;
    }
  } else if (mpeg.wantedKind == kPtsAlone) {
    if (IsAnchor(stamps)) {
      worth.level = SplitLevel::kRandomAccess;
      return worth;
    }
  } else if (mpeg.videoCodec != VideoCodec::kUnknown) {
    // The codec is known: the stream's own access units tell.
    // The whole buffer is looked into, the last (unfinished) pack too.
    const size_t packet = RandomAccessPacket(data, scan.available, pack, &worth.undecided);
    // One past the room cannot start the next volume: the pack is then
    // worth what its stamps make it. A recovery point or an open GOP's
    // picture gives way to a refresh (an IDR) that still fits behind it.
    const bool yields = packet != kNoUnit && !randomAccess.LastIsRefresh() &&
                        randomAccess.RefreshBetween(packet, static_cast<size_t>(std::max<int64_t>(scan.room, 0)));
    if (packet != kNoUnit && static_cast<int64_t>(packet) <= scan.room && !yields) {
      // In a pack of several packets (multiplexers that write packs far
      // apart) the volume begins at the packet itself: the stored header
      // gives it a pack header, and what comes before stays with the
      // previous volume.
      if (packet != FirstUnitOfPack(data, scan.size, pack)) worth.cut = packet;
      worth.level = SplitLevel::kRandomAccess;
      return worth;
    }
  } else if (IsAnchor(stamps)) {
    worth.level = SplitLevel::kRandomAccess;
    return worth;
  }
  if (stamps.kind == kPtsWithDts && stamps.pts != stamps.dts) worth.level = SplitLevel::kAnchor;
  return worth;
}

void CPsSplitter::FixOffsets() {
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

bool CPsSplitter::SplitBefore(uint32_t *length, size_t at, const char *what, bool crossing) {
  FixOffsets();
  StampParameterSets(nullptr, 0, 0);  // a cut at the unit itself stamps them again
  mpeg.packetCarry = 0;
  *length = static_cast<uint32_t>(at);
  trace.Trace(50000, what, static_cast<unsigned long long>(at));
  if (crossing) {
    WarnInWrite(SplitWarningKind::kOffKeyStart, at,
                "the volume begins off a key frame: the packet or write would have crossed the boundary");
  }
  return true;
}

bool CPsSplitter::ScanPackless(const PackScan &scan, uint32_t *length) {
  // The rest of a packet that began in an earlier write, then the packets
  // of the pack it belongs to, rewritten like the pack's first ones; the
  // bytes before the first pack go out with them. Near the boundary a video
  // packet in which a random access point opens starts the next volume (a
  // multiplexer that writes packs of many pictures has most of them here).
  // A packet that would cross the boundary starts the next volume, or the
  // write does.
  uint8_t *data = scan.data;
  const int64_t room = scan.room;
  size_t size = *length;
  size_t pos = static_cast<size_t>(std::min<uint64_t>(mpeg.packetCarry, size));
  if (static_cast<int64_t>(pos) > room) return SplitBefore(length, 0, "CPackManager: split at the write");
  mpeg.packetCarry -= pos;
  // (A buffer trimmed to nothing before a pack waits for that pack's scan.)
  if (mpeg.packetCarry == 0 && scan.learns && FollowsVideoAccessUnits() && pos < size) {
    // As at a pack: a point ends the volume only when the next one is not
    // expected to fit (or a split is wanted now); those before it, and all
    // of them away from the boundary, widen the spacing.
    const size_t cut = NoteRandomAccessUnits(scan, pos, scan.nearBoundary);
    if (cut != kNoUnit) {
      RewritePackets(data, cut, pos, INT64_MAX);
      return SplitAtCut(data, length, scan.available, cut, scan.hint, scan.set,
                        "CPackManager: split before packet at offset");
    }
  }
  if (mpeg.packetCarry == 0) {
    PacketWalk walk = RewritePackets(data, size, pos, room);
    pos = walk.end;
    if (walk.crosses) return SplitBefore(length, pos, "CPackManager: split before packet at offset");
  }
  size_t first = FindPackStart(data, size, pos);
  // A packet whose header begins in the write's last bytes is rewritten
  // with more behind it (as at a pack): its stamps may lie past the write.
  const bool heldBack = first == kNoUnit && mpeg.packetCarry == 0 && pos != 0 && pos < size;
  size_t out = first == kNoUnit ? (heldBack ? pos : size) : first;
  if (static_cast<int64_t>(out) > room) {
    if (mpeg.packetCarry != 0) {
      // The bytes are a packet's middle: the write itself starts the next volume.
      return SplitBefore(length, 0, "CPackManager: split at the write");
    }
    return SplitBefore(length, static_cast<int64_t>(pos) <= room ? pos : 0,
                       "CPackManager: split before unpacked bytes at offset");
  }
  if (first != kNoUnit) mpeg.packetCarry = 0;
  *length = static_cast<uint32_t>(out);
  return false;
}

bool CPsSplitter::EndsScanAtPack(const PackScan &scan, size_t pack, uint32_t *length, bool *result) {
  uint8_t *data = scan.data;
  const size_t size = scan.size;
  PackStamps stamps = FindPackStamps(data, size, pack);
  NotePackClock(stamps, ReadPackScr(data, size, pack));

  const PackWorth worth = ClassifyPack(scan, pack, stamps);
  const SplitLevel wanted = LevelToTake(scan.room, pack);
  // A random-access pack ends the volume only when the next one is not
  // expected to fit; an earlier one goes out and widens the spacing.
  const bool lastThatFits =
      SplitWantedInWrite() || mpeg.spacing.IsLastThatFits(scan.room - static_cast<int64_t>(worth.cut));
  SplitLevel level = worth.level;
  if (level == SplitLevel::kRandomAccess && !lastThatFits) level = SplitLevel::kAnchor;
  if (worth.undecided && wanted == SplitLevel::kRandomAccess && lastThatFits && scan.hint == kHintMoreFollows) {
    // Whether this pack opens a random access point lies in bytes not
    // here yet: the packs before it go out, it is looked at again with
    // more behind it (a full staging ring ends the wait).
    *length = static_cast<uint32_t>(pack);
    *result = false;
    return true;
  }
  bool crosses = false;
  if (level < wanted) {
    // Would this pack cross the boundary? Then it starts the next volume.
    size_t next = FindPackStart(data, size, PackWalkEnd(data, size, pack));
    crosses = static_cast<int64_t>(next == kNoUnit ? size : next) > scan.room;
  }
  // A split at the buffer's first byte while the volume holds nothing
  // yet would only open another empty volume: a pack too large for the
  // room is cut between its packets instead (below).
  const bool progress = pack != 0 || !scan.set.CurrentVolumeEmpty();
  if (level >= wanted && worth.cut != pack && static_cast<int64_t>(worth.cut) <= scan.room) {
    // The packets before the cut stay here, rewritten like any pack.
    RewritePack(data, worth.cut, pack, INT64_MAX);
    *result = SplitAtCut(data, length, scan.available, worth.cut, scan.hint, scan.set,
                         "CPackManager: split before packet at offset");
    return true;
  }
  if ((level >= wanted || crosses) && progress) {
    // (A pack whose first packets carry no stamps keeps the last ones.)
    if (level == SplitLevel::kRandomAccess && worth.restart.kind != kNoStamps) {
      mpeg.packPts = worth.restart.pts;
      mpeg.packDts = worth.restart.dts;
    }
    if (level != SplitLevel::kRandomAccess) {
      WarnInWrite(SplitWarningKind::kOffKeyStart, pack,
                  "the volume begins off a key frame: no random-access pack fitted");
    }
    *result = SplitAtCut(data, length, scan.available, pack, scan.hint, scan.set,
                         level == SplitLevel::kRandomAccess ? "CPackManager: split before pack at offset"
                                                            : "CPackManager: fallback split before pack at offset");
    return true;
  }
  if (FollowsVideoAccessUnits() && !worth.undecided) {
    // Every one of the pack's random-access units goes out (a pack of many
    // pictures may hold several).
    NoteRandomAccessUnits(scan, pack, false);
  } else {
    NoteRandomAccess(scan, worth);
  }
  return false;
}

void CPsSplitter::NoteRandomAccess(const PackScan &scan, const PackWorth &worth) {
  // An access unit whose picture is not in sight counts as one too: a
  // shorter distance never narrows the widest, a missed one would widen it.
  if (worth.level == SplitLevel::kRandomAccess || worth.undecided) {
    mpeg.spacing.Note(scan.set.WritePosition() + static_cast<int64_t>(worth.cut));
  }
}

size_t CPsSplitter::NoteRandomAccessUnits(const PackScan &scan, size_t at, bool mayEnd) {
  const uint8_t *data = scan.data;
  const int64_t room = scan.room;
  const size_t limit = static_cast<size_t>(std::max<int64_t>(room, 0));
  const bool isPack = IsPackStartAt(data, scan.size, at);
  for (const CRandomAccessIndex::RandomAccessAt &unit :
       randomAccess.RandomAccessPackets(data, scan.available, at, mpeg.videoCodec, mpeg.videoId)) {
    if (mayEnd && !unit.undecided && static_cast<int64_t>(unit.packet) <= room) {
      // A recovery point or an open GOP's picture gives way to a refresh
      // that still fits behind it; a cut at the first byte of a volume that
      // holds nothing yet would only open another empty one.
      const bool yields = !unit.refresh && randomAccess.RefreshBetween(unit.packet, limit);
      const bool lastThatFits =
          SplitWantedInWrite() || mpeg.spacing.IsLastThatFits(room - static_cast<int64_t>(unit.packet));
      const bool progress = unit.packet != 0 || !scan.set.CurrentVolumeEmpty();
      if (!yields && lastThatFits && progress) return unit.packet;
    }
    // A unit that opens a pack counts from the pack, as a pack weighed whole.
    const size_t noted = isPack && unit.packet == FirstUnitOfPack(data, scan.size, at) ? at : unit.packet;
    mpeg.spacing.Note(scan.set.WritePosition() + static_cast<int64_t>(noted));
  }
  return kNoUnit;
}

bool CPsSplitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) {
  if (mpeg.splitPending) {
    if (IsSplitPending(set)) return TakePendingSplit(data, length, hint, set);
    mpeg.splitPending = false;  // the write went elsewhere: the split is chosen anew
  }
  size_t available = *length;
  randomAccess.Clear();
  if (hint == kHintMoreFollows) TrimToLastPack(data, length);
  size_t size = *length;
  const int64_t room = nearBoundary ? BytesToBoundary(set) : INT64_MAX;
  const bool learns = nearBoundary || BytesToBoundary(set) < kSpacingLearnRoom;
  if (!learns) mpeg.spacing.Interrupt();
  const PackScan scan{data, size, available, room, hint, set, nearBoundary, learns};
  if (!IsPackStartAt(data, size, 0)) return ScanPackless(scan, length);

  size_t pack = 0;
  size_t consumed = pack;
  while (pack != kNoUnit) {
    consumed = pack;
    NoteVideoStream(data, size, pack);
    NoteParameterSets(data, size, pack, set);
    PacketWalk walk;
    if (nearBoundary) {
      bool split = false;
      if (EndsScanAtPack(scan, pack, length, &split)) return split;
      walk = RewritePack(data, size, pack, room);
      if (walk.crosses) return SplitBefore(length, walk.end, "CPackManager: split before packet at offset");
    } else {
      // Far from the boundary one walk rewrites the pack and reads its
      // stamps and clock as they were.
      walk = RewritePack(data, size, pack, room);
      NotePackClock(walk.stamps, walk.scr);
      if (learns && FollowsVideoAccessUnits()) {
        NoteRandomAccessUnits(scan, pack, false);
      } else if (learns) {
        NoteRandomAccess(scan, ClassifyPack(scan, pack, walk.stamps));
      }
    }
    size_t next = FindPackStart(data, size, walk.end);
    if (next == kNoUnit) {
      consumed = walk.end;
      break;
    }
    pack = next;
  }
  *length = static_cast<uint32_t>(consumed);
  return false;
}
