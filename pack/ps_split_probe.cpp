// Probing a program stream: the reference time stamps, the followed video
// stream, and the stored header (the opening pack's headers every later
// volume begins with).
#include <cstring>

#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "pack/ps_split.h"

CPsSplitter::CPsSplitter(CStreamValidationBase &trace) : trace(trace) {}

void CPsSplitter::Reset() {
  probeCount = 0;
  headerLength = 0;
  setsPacketAt = kNoUnit;
  mpeg = MpegSplitState{};
  volumeTail.clear();
}

void CPsSplitter::TrimToLastPack(const uint8_t *data, uint32_t *length) {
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
  *length = static_cast<uint32_t>(last);
}

bool CPsSplitter::Probe(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set,
                        PsProbeEnd *end) {
  const uint32_t offered = *length;
  const bool notDone = ProbeMpeg(data, length, hint, set);
  *end = PsProbeEnd::kGoesOn;
  if (notDone) {
    ++probeCount;
    // A flush ends the probing: the caller has nothing more to offer, and
    // bytes held back now would stay behind.
    if (probeCount < kProbeWriteLimit && hint == kHintMoreFollows) return true;
  } else {
    probeCount = kProbeWriteLimit;
  }
  if (!mpeg.packSeen) {
    // No pack start anywhere: not a program stream after all. It goes to
    // disk unchanged and splits by size.
    *end = PsProbeEnd::kNoPacks;
    *length = offered;
    return true;
  }
  *end = PsProbeEnd::kScanning;
  TakeFirstStampsAsReference();
  if (hint != kHintMoreFollows) {
    *length = offered;
    return Scan(data, length, nearBoundary, hint, set);
  }
  return notDone;
}

bool CPsSplitter::ProbeMpeg(uint8_t *data, uint32_t *length, DWORD hint, CVolumeSetView set) {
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
  mpeg.wantedKind = format == kFormatMpeg1Audio || format == kFormatMpeg2Audio || mpeg.audioOnly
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
    NoteParameterSets(data, size, pack, set);
    if (!mpeg.ReferenceKnown()) {
      PackStamps stamps = FindPackStamps(data, size, pack);
      if (IsAnchor(stamps)) {
        mpeg.refPts = stamps.pts;
        mpeg.refDts = stamps.dts;
        storedThisCall = false;
      }
      if (stamps.kind != kNoStamps && mpeg.refScr == 0) mpeg.refScr = ReadPackScr(data, size, pack);
      if (stamps.kind != kNoStamps && mpeg.firstStampedPts == -1) {
        mpeg.firstStampedScr = ReadPackScr(data, size, pack);
        mpeg.firstStampedPts = stamps.pts;
        mpeg.firstStampedDts = stamps.dts;
      }
    }
    size_t pos = pack + PackHeaderLength(data, size, pack);
    if (!StoreOpeningHeaders(data, size, &pos, &consumed, &storedThisCall)) {
      *length = static_cast<uint32_t>(size);
      return false;
    }
    pack = FindPackStart(data, size, pos);
  }
  *length = static_cast<uint32_t>(consumed);
  return !(mpeg.ReferenceKnown() && !storedThisCall);
}

void CPsSplitter::TakeFirstStampsAsReference() {
  // Without an anchor the later volumes would keep the stream's own stamps
  // behind the stored header's clock (a jump backwards for every reader
  // that follows the clock): the first time-stamped pack is the reference,
  // and one offset goes on every clock after a cut, as for any stream.
  if (mpeg.ReferenceKnown() || mpeg.firstStampedPts == -1) return;
  mpeg.refScr = mpeg.firstStampedScr;
  mpeg.refPts = mpeg.firstStampedPts;
  mpeg.refDts = mpeg.firstStampedDts;
  trace.Trace(50000, "CPackManager: no anchor in the probe, the first time-stamped pack is the reference at PTS",
              static_cast<unsigned long long>(mpeg.refPts));
}

bool CPsSplitter::StoreOpeningHeaders(const uint8_t *data, size_t size, size_t *pos, size_t *consumed,
                                      bool *stored) {
  // The stream's own headers, each with the bytes before it in this pack
  // (so the first brings the pack header along), go to the stored header:
  // those of one pack only, so every later volume starts with one clock.
  // A program stream map and padding behind the system header come along;
  // packets with payload never do (they would be written twice).
  // mpeg.refScr stays: it is the clock that goes with the reference stamps.
  const bool storing = !mpeg.headerStored;
  while (storing && *pos < size && IsStartCodeAt(data, size, *pos)) {
    uint8_t id = data[*pos + 3];
    bool take = id == kSystemHeaderId || (headerLength != 0 && (id == kPaddingId || id == kProgramStreamMapId));
    size_t unitLength = UnitLength(data, size, *pos);
    if (!take || unitLength == 0) break;
    size_t unitEnd = StepOverUnit(data, size, *pos);
    size_t count = unitEnd - *consumed;
    if (!headerBuffer.Reserve(static_cast<uint64_t>(headerLength) + count)) return false;
    std::memcpy(headerBuffer.GetData() + headerLength, data + *consumed, count);
    headerLength += static_cast<uint32_t>(count);
    *stored = true;
    *consumed = unitEnd;
    *pos = unitEnd;
  }
  if (headerLength != 0) mpeg.headerStored = true;
  return true;
}

const uint8_t *CPsSplitter::VolumeHeader(uint32_t *size) {
  *size = static_cast<uint32_t>(headerBuffer.GetCapacity());
  return headerLength != 0 ? headerBuffer.GetData() : nullptr;
}
