// The clocks of a program stream: the time stamps a pack carries, as read
// for the reference and the split, and the rewrite that shifts every clock
// reference, PTS and DTS (and a DVD navigation pack's times) by the offsets
// of the volume being written.
#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "pack/ps_split.h"
#include "util/byte_codec.h"

namespace {

constexpr int64_t kBit32 = int64_t{1} << 32;

}  // namespace

bool CPsSplitter::IsAnchor(const PackStamps &stamps) const {
  // Program audio has a PTS alone: any time-stamped packet may start a
  // volume. Otherwise an anchor picture: PTS and DTS present and different.
  if (mpeg.wantedKind == kPtsAlone) return stamps.kind >= kPtsAlone;
  return stamps.kind == kPtsWithDts && stamps.pts != stamps.dts;
}

int64_t CPsSplitter::ReadPackScr(const uint8_t *data, size_t size, size_t pack) {
  // Each pack in its own form, whatever the family says: an MPEG-1 pack in
  // an MPEG-2 stream (or the other way round) keeps a valid clock.
  switch (PackFormAt(data, size, pack)) {
    case PackForm::kMpeg2: return ReadMpeg2Scr(data + pack + 4).base;
    case PackForm::kMpeg1: return ReadMpeg1Scr(data + pack + 4);
    case PackForm::kNone: break;
  }
  return 0;
}

CPsSplitter::PackStamps CPsSplitter::FindPackStamps(const uint8_t *data, size_t size,
                                                      size_t pack) const {
  PackStamps found;
  WalkPackPackets(data, size, pack,
                  [&](size_t pos) { return TakePacketStamps(&found, ReadPacketStamps(data, size, pos)); });
  return found;
}

void CPsSplitter::NotePackClock(const PackStamps &stamps, int64_t scr) {
  if (stamps.kind != kNoStamps) {
    mpeg.packPts = stamps.pts;
    mpeg.packDts = stamps.dts;
  }
  mpeg.packScr = scr;
}

bool CPsSplitter::TakePacketStamps(PackStamps *found, const PacketStamps &stamps) const {
  if (stamps.kind == kPtsAlone && found->kind == kNoStamps) {
    *found = {kPtsAlone, stamps.pts, stamps.pts};
  } else if (stamps.kind == kPtsWithDts && found->kind < kPtsWithDts) {
    *found = {kPtsWithDts, stamps.pts, stamps.dts};
  }
  return !(found->kind != kNoStamps && found->kind >= mpeg.wantedKind);
}

bool CPsSplitter::FindUnitAnchor(const uint8_t *data, size_t size, size_t pack,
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

PacketStamps CPsSplitter::RewritePacketStamps(uint8_t *data, size_t size, size_t packet) {
  PacketStamps stamps = ReadPacketStamps(data, size, packet);
  if (stamps.kind == kPtsAlone) {
    WriteTimeStamp(data + stamps.ptsAt, kPtsOnlyPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
  } else if (stamps.kind == kPtsWithDts) {
    WriteTimeStamp(data + stamps.ptsAt, kPtsWithDtsPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
    WriteTimeStamp(data + stamps.dtsAt, kDtsPrefix, ShiftClock(stamps.dts, mpeg.dtsDelta));
  }
  return stamps;
}

CPsSplitter::PacketWalk CPsSplitter::RewritePackets(uint8_t *data, size_t size, size_t pos,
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

CPsSplitter::PacketWalk CPsSplitter::RewritePack(uint8_t *data, size_t size, size_t pack,
                                                   int64_t room) {
  PacketWalk walk = RewritePackets(data, size, FirstUnitOfPack(data, size, pack), room);

  bool dvd = StreamFormatFamilyOf(format) == kFamilyDvd;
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

void CPsSplitter::RewriteNavigationFields(uint8_t *data, size_t size, size_t pack, int64_t scr) {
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
