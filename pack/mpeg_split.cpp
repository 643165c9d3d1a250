// The MPEG side of the pack manager: probing for the reference time stamps
// and the stored header, choosing split points, and shifting the clocks of
// everything written after a split.
//
// All work is one forward pass over the caller's buffer, rewriting in place
// the bytes this call reports as consumed. Nothing outside the buffer is read
// or written (pack/mpeg_units.h bounds every unit and field).
#include <cstring>

#include "pack/byte_order.h"
#include "pack/mpeg_clock.h"
#include "pack/mpeg_units.h"
#include "pack/pack_manager.h"

namespace {

constexpr int64_t kBit32 = int64_t{1} << 32;

size_t StepOver(size_t pos, size_t length, size_t size) {
  return length == 0 || length > size - pos ? size : pos + length;
}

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
  size_t pos = FirstUnitOfPack(data, size, pack);
  while (pos < size && size - pos > 12 && IsStartCodeAt(data, size, pos) &&
         data[pos + 3] >= kFirstPacketId) {
    PacketStamps stamps = ReadPacketStamps(data, size, pos);
    if (stamps.kind == kPtsAlone && found.kind == kNoStamps) {
      found = {kPtsAlone, stamps.pts, stamps.pts};
    } else if (stamps.kind == kPtsWithDts && found.kind < kPtsWithDts) {
      found = {kPtsWithDts, stamps.pts, stamps.dts};
    }
    if (found.kind != kNoStamps && found.kind >= mpeg.wantedKind) break;
    size_t length = UnitLength(data, size, pos);
    if (length > size - pos) break;
    pos += length;
  }
  return found;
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
        pos = StepOver(pos, UnitLength(data, size, pos), size);
        continue;
      }
    }
    size_t next = FindStartCodePrefix(data, size, pos + 1);
    pos = next == kNoUnit ? size : next;
  }
  *length = static_cast<DWORD>(last);
}

BOOL CPackManager::ProbeMpeg(BYTE *data, DWORD *length, DWORD hint) {
  if (FindPackStart(data, *length, 0) != kNoUnit) mpeg.packSeen = true;
  // With a hint nothing more comes behind these bytes for now (the end of
  // the stream, or a staging ring full of one pack): the last pack is looked
  // at too, or a stream whose packs lie farther apart than the ring would
  // never show the probe a pack.
  if (hint == kHintMoreFollows) TrimToLastPack(data, length);
  size_t size = *length;
  mpeg.wantedKind = streamFormat == kFormatMpeg1Audio || streamFormat == kFormatMpeg2Audio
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
    // (so the first brings the pack header along), go to the stored header.
    // mpeg.refScr stays: it is the clock that goes with the reference stamps.
    size_t pos = pack + PackHeaderLength(data, size, pack);
    while (pos < size && IsStartCodeAt(data, size, pos)) {
      uint8_t id = data[pos + 3];
      bool take = id == kSystemHeaderId ||
                  (headerLength != 0 && (id == kPaddingId || (id >= 0xD0 && id <= 0xD7)));
      size_t unitLength = UnitLength(data, size, pos);
      if (!take || unitLength == 0) break;
      size_t unitEnd = StepOver(pos, unitLength, size);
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

BOOL CPackManager::ScanMpegSplit(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint) {
  size_t available = *length;
  if (hint == kHintMoreFollows) TrimToLastPack(data, length);
  size_t size = *length;
  if (!(IsStartCodeAt(data, size, 0) && data[3] == kPackId)) {
    // Bytes before the first pack go out as they are.
    size_t first = FindPackStart(data, size, 0);
    *length = static_cast<DWORD>(first == kNoUnit ? size : first);
    return FALSE;
  }
  size_t pack = FindPackStart(data, size, 0);
  if (pack == kNoUnit) {
    // A flush passes what is left unchanged; otherwise it waits for more.
    *length = hint != kHintMoreFollows ? static_cast<DWORD>(size) : 0;
    return FALSE;
  }
  bool dvd = (streamFormat & kFamilyDvd) != 0;
  size_t consumed = pack;
  while (pack != kNoUnit) {
    consumed = pack;
    PackStamps stamps = FindPackStamps(data, size, pack);
    if (stamps.kind != kNoStamps) {
      mpeg.packPts = stamps.pts;
      mpeg.packDts = stamps.dts;
    }
    mpeg.packScr = ReadPackScr(data, size, pack);

    bool split = false;
    if (nearBoundary) {
      if (dvd) {
        // A navigation pack starts the unit; the unit's first anchor picture
        // gives the stamps its volume restarts from.
        PackStamps anchor;
        if (FindNavigationPackets(data, size, pack).pciData != kNoUnit &&
            FindUnitAnchor(data, available, pack, &anchor)) {
          mpeg.packPts = anchor.pts;
          mpeg.packDts = anchor.dts;
          split = true;
        }
      } else {
        split = IsAnchor(stamps);
      }
    }
    if (split) {
      // Without a reference there is no time to restart from: the volume
      // keeps the stream's own clocks.
      if (mpeg.ReferenceKnown()) {
        mpeg.ptsDelta = mpeg.refPts - mpeg.packPts;
        mpeg.dtsDelta = mpeg.refDts - mpeg.packDts;
        mpeg.scrDelta = mpeg.refScr - mpeg.packScr;
      } else {
        mpeg.ptsDelta = mpeg.dtsDelta = mpeg.scrDelta = 0;
      }
      *length = static_cast<DWORD>(pack);
      trace.Trace(50000, "CPackManager: split before pack at offset",
                  static_cast<unsigned long long>(pack));
      return TRUE;
    }
    size_t end = RewritePack(data, size, pack);
    size_t next = FindPackStart(data, size, end);
    if (next == kNoUnit) {
      consumed = end;
      break;
    }
    pack = next;
  }
  *length = static_cast<DWORD>(consumed);
  return FALSE;
}

void CPackManager::RewritePacketStamps(BYTE *data, size_t size, size_t packet) {
  PacketStamps stamps = ReadPacketStamps(data, size, packet);
  if (stamps.kind == kPtsAlone) {
    WriteTimeStamp(data + stamps.ptsAt, kPtsOnlyPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
  } else if (stamps.kind == kPtsWithDts) {
    int64_t dtsShift = mpeg.packPts != mpeg.packDts ? mpeg.dtsDelta : mpeg.ptsDelta;
    WriteTimeStamp(data + stamps.ptsAt, kPtsWithDtsPrefix, ShiftClock(stamps.pts, mpeg.ptsDelta));
    WriteTimeStamp(data + stamps.dtsAt, kDtsPrefix, ShiftClock(stamps.dts, dtsShift));
  }
}

size_t CPackManager::RewritePack(BYTE *data, size_t size, size_t pack) {
  size_t pos = FirstUnitOfPack(data, size, pack);
  while (pos < size && size - pos > 12) {
    if (IsStartCodeAt(data, size, pos)) {
      uint8_t id = data[pos + 3];
      if (id < kFirstPacketId) break;  // the next pack, or another start code
      if (IsTimeStampedId(id)) RewritePacketStamps(data, size, pos);
      pos = StepOver(pos, UnitLength(data, size, pos), size);
      continue;
    }
    size_t next = FindStartCodePrefix(data, size, pos + 1);
    if (next == kNoUnit || size - next < 12) {
      pos = size;
      break;
    }
    pos = next;
  }

  bool dvd = StreamFormatFamilyOf(streamFormat) == kFamilyDvd;
  int64_t scr = 0;
  switch (PackFormAt(data, size, pack)) {
    case PackForm::kMpeg2: {
      Mpeg2Scr old = ReadMpeg2Scr(data + pack + 4);
      scr = ShiftClock(old.base, mpeg.scrDelta);
      if (dvd) scr &= ~kBit32;
      WriteMpeg2Scr(data + pack + 4, scr, old.extension, dvd);
      break;
    }
    case PackForm::kMpeg1:
      scr = ShiftClock(ReadMpeg1Scr(data + pack + 4), mpeg.scrDelta);
      if (dvd) scr &= ~kBit32;
      WriteMpeg1Scr(data + pack + 4, scr);
      break;
    case PackForm::kNone:
      return pos;
  }
  if (dvd && IsNavigationPack(data, size, pack)) RewriteNavigationFields(data, size, pack, scr);
  return pos;
}

void CPackManager::RewriteNavigationFields(BYTE *data, size_t size, size_t pack, int64_t scr) {
  size_t nearEnd = pack + kDvdPackBytes < size ? pack + kDvdPackBytes : size;
  NavigationPackets close = FindNavigationPackets(data, nearEnd, pack);
  if (close.dsiData != kNoUnit && close.dsiData + kDsiScrOffset + 4 <= nearEnd) {
    StoreBe32(data + close.dsiData + kDsiScrOffset, static_cast<uint32_t>(scr));
  }
  NavigationPackets all = FindNavigationPackets(data, size, pack);
  if (all.pciData == kNoUnit) return;
  for (size_t field : {kPciStartPtmOffset, kPciEndPtmOffset, kPciSequenceEndPtmOffset}) {
    size_t at = all.pciData + field;
    if (at + 4 > size) continue;
    int64_t value = static_cast<int32_t>(LoadBe32(data + at));
    StoreBe32(data + at, static_cast<uint32_t>(ShiftClock(value, mpeg.dtsDelta)));
  }
}
