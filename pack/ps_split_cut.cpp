// The cut of a program stream with whole access units on both sides: the
// straddling packets split (pack/mpeg_cut_edges.h), the tail that ends the
// volume before the cut, and the split held back until what follows the
// cut is in sight.
#include <cstring>

#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "pack/mpeg_cut_edges.h"
#include "pack/ps_split.h"
#include "util/byte_codec.h"

namespace {

constexpr uint8_t kFirstMpegAudioId = 0xC0;
constexpr uint8_t kLastMpegAudioId = 0xDF;
constexpr uint8_t kFirstAc3SubId = 0x80;
constexpr uint8_t kLastAc3SubId = 0x87;

}  // namespace

void CPsSplitter::NoteAudioStream(const uint8_t *data, size_t size, size_t pos) {
  const uint8_t id = data[pos + 3];
  if (id >= kFirstMpegAudioId && id <= kLastMpegAudioId) {
    mpeg.audioIds |= 1u << (id - kFirstMpegAudioId);
  } else if (id == kPrivateStream1Id) {
    const size_t payload = PacketPayloadStart(data, size, pos);
    if (payload != kNoUnit && payload < size && data[payload] >= kFirstAc3SubId && data[payload] <= kLastAc3SubId) {
      mpeg.ac3SubIds = static_cast<uint8_t>(mpeg.ac3SubIds | 1u << (data[payload] - kFirstAc3SubId));
    }
  }
}

std::vector<EdgeStream> CPsSplitter::EdgeStreams() const {
  std::vector<EdgeStream> streams;
  if (mpeg.videoId != 0 && mpeg.videoCodec != VideoCodec::kUnknown) {
    streams.push_back({mpeg.videoId, 0, mpeg.videoCodec, AudioCodec::kUnknown});
  }
  for (uint32_t i = 0; i <= kLastMpegAudioId - kFirstMpegAudioId; ++i) {
    if ((mpeg.audioIds & (1u << i)) != 0) streams.push_back({static_cast<uint8_t>(kFirstMpegAudioId + i)});
  }
  for (uint32_t i = 0; i <= kLastAc3SubId - kFirstAc3SubId; ++i) {
    if ((mpeg.ac3SubIds & (1u << i)) != 0) {
      streams.push_back({kPrivateStream1Id, static_cast<uint8_t>(kFirstAc3SubId + i), VideoCodec::kUnknown,
                         AudioCodec::kAc3});
    }
  }
  return streams;
}

bool CPsSplitter::SplitAtCut(uint8_t *data, uint32_t *length, size_t available, size_t cut, DWORD hint,
                             CVolumeSetView set, const char *what) {
  CutEdgePlan plan = PlanCutEdges(data, available, cut, EdgeStreams());
  if (plan.wantsMore && (hint == kHintMoreFollows || (cut != 0 && plan.bufferEndsInUnit))) {
    // A stream's first access unit behind the cut is not in this write: the
    // bytes before the cut go out, the split waits at the next write's first
    // byte for more of what follows (the staging ring lets the wait end,
    // full, with the release hint). A released write that cuts inside
    // itself and ends inside a unit waits too: the bytes it gives up make
    // room for those behind the cut (a pack of many pictures fills the
    // ring).
    mpeg.splitPending = true;
    mpeg.pendingAt = set.WritePosition() + static_cast<int64_t>(cut);
    mpeg.pendingWhat = what;
    *length = static_cast<uint32_t>(cut);
    return false;
  }
  mpeg.splitPending = false;
  StoreParameterSets(set);
  for (const EdgeStream &stream : plan.unresolved) {
    trace.Trace(50000, "CPackManager: plain cut for stream (id, sub-stream) not in sight",
                static_cast<unsigned long long>(stream.id) << 8 | stream.subId);
  }
  volumeTail.clear();
  if (plan.tailBytes != 0 && static_cast<int64_t>(cut + plan.tailBytes) > BytesToBoundary(set)) {
    // No room for the audio up to the picture: only the frame edges move.
    plan = PlanCutEdges(data, available, cut, EdgeStreams(), false);
  }
  if (plan.tailBytes != 0) {
    // The tail ends this volume: it must fit before the boundary too.
    if (static_cast<int64_t>(cut + plan.tailBytes) <= BytesToBoundary(set)) {
      ApplyCutEdges(data, available, plan, &volumeTail);
    } else {
      trace.Trace(50000, "CPackManager: plain cut, no room for the tail of bytes",
                  static_cast<unsigned long long>(plan.tailBytes));
    }
  }
  const bool split = SplitBefore(length, cut, what, false);
  StampParameterSets(data, available, cut);
  OpenAudioPacks(data, available, cut);
  return split;
}

void CPsSplitter::OpenAudioPacks(uint8_t *data, size_t size, size_t cut) {
  // Readers that take a volume's start from each stream's first packet
  // directly behind a pack header (GStreamer's: the latest of them) drop
  // every picture before the pack where the audio's first such packet
  // lies, in packs of many pictures up to half a second later. The padding
  // that the audio moved to the volume before leaves in front of its first
  // kept packet takes a pack header instead (the clock of the pack it lies
  // in, rewritten with the others later): the byte count stays.
  if (IsPackStartAt(data, size, cut) || headerLength == 0) return;
  const size_t packLength = PackHeaderLength(headerBuffer.GetData(), headerLength, 0);
  uint64_t seen = 0;  // MPEG audio ids (bit id - 0xC0) and private stream 1 (bit 32)
  int64_t scr = mpeg.packScr;
  size_t padding = kNoUnit;  // a padding packet directly in front
  for (size_t pos = cut; IsStartCodeAt(data, size, pos) && data[pos + 3] >= kPackId;) {
    const uint8_t id = data[pos + 3];
    if (id == kPackId) {
      if (!IsPackStartAt(data, size, pos)) return;
      scr = ReadPackScr(data, size, pos);
      padding = kNoUnit;
      pos += PackHeaderLength(data, size, pos);
      continue;
    }
    const size_t length = UnitLength(data, size, pos);
    if (length == 0 || length > size - pos) return;
    const bool audio = (id >= kFirstMpegAudioId && id <= kLastMpegAudioId) || id == kPrivateStream1Id;
    const uint64_t bit = id == kPrivateStream1Id ? uint64_t{1} << 32 : audio ? uint64_t{1} << (id - kFirstMpegAudioId) : 0;
    if (audio && (seen & bit) == 0 && ReadPacketStamps(data, size, pos).kind != kNoStamps) {
      seen |= bit;
      const size_t room = padding == kNoUnit ? 0 : pos - padding;
      if (room == packLength || room >= packLength + 6) {
        if (room != packLength) PutBE16(data + padding + 4, static_cast<uint16_t>(room - packLength - 6));
        uint8_t *pack = data + pos - packLength;
        std::memcpy(pack, headerBuffer.GetData(), packLength);
        if (PackFormAt(pack, packLength, 0) == PackForm::kMpeg2) {
          WriteMpeg2Scr(pack + 4, scr, 0, false);
        } else {
          WriteMpeg1Scr(pack + 4, scr);
        }
        trace.Trace(50000, "CPackManager: audio packet behind the cut opens a pack at offset",
                    static_cast<unsigned long long>(pos - packLength));
      }
    }
    padding = id == kPaddingId ? pos : kNoUnit;
    pos += length;
  }
}

void CPsSplitter::StampParameterSets(const uint8_t *data, size_t size, size_t cut) {
  if (setsPacketAt == kNoUnit) return;
  // The first packet of the followed video stream behind the cut opens the
  // volume's first access unit: its stamps, with the new volume's offsets,
  // go to the stored parameter sets, which belong to that unit. (A reader
  // that takes a unit's time from the packet it begins in otherwise meets
  // the unit without time, and guesses one.) None in sight: stuffing.
  PacketStamps unit;
  size_t pos = cut;
  while (IsStartCodeAt(data, size, pos)) {
    const uint8_t id = data[pos + 3];
    if (id == kPackId) {
      pos += PackHeaderLength(data, size, pos);
      continue;
    }
    if (id < kFirstPacketId) break;
    if (id == mpeg.videoId) {
      unit = ReadPacketStamps(data, size, pos);
      break;
    }
    pos = StepOverUnit(data, size, pos);
  }
  uint8_t *packet = headerBuffer.GetData() + setsPacketAt;
  uint8_t *stamps = packet + 9;
  std::memset(stamps, 0xFF, kSetsStampRoom);
  packet[7] = 0x00;
  if (unit.kind == kPtsAlone) {
    packet[7] = 0x80;
    WriteTimeStamp(stamps, kPtsOnlyPrefix, ShiftClock(unit.pts, mpeg.ptsDelta));
  } else if (unit.kind == kPtsWithDts) {
    packet[7] = 0xC0;
    WriteTimeStamp(stamps, kPtsWithDtsPrefix, ShiftClock(unit.pts, mpeg.ptsDelta));
    WriteTimeStamp(stamps + 5, kDtsPrefix, ShiftClock(unit.dts, mpeg.dtsDelta));
  }
}

void CPsSplitter::StoreParameterSets(CVolumeSetView set) {
  if (mpeg.setsDecided) return;
  mpeg.setsDecided = true;
  // The stored header keeps its size once a later volume exists.
  if (set.VolumeCount() > 1 || headerLength == 0) return;
  if (!mpeg.setsScanner.HasParameterSets()) return;
  std::vector<uint8_t> sets = mpeg.setsScanner.ParameterSets();
  // An access unit delimiter ends the last set: where a cut by size leaves
  // the middle of a picture behind the head, a parser takes those bytes for
  // the delimiter's, not for the picture parameter set's.
  if (mpeg.videoCodec == VideoCodec::kH264) {
    sets.insert(sets.end(), {0x00, 0x00, 0x01, 0x09, 0xF0});
  } else {
    sets.insert(sets.end(), {0x00, 0x00, 0x01, 0x46, 0x01, 0x50});
  }
  // The packet's header has room for a PTS and a DTS, stuffed until a cut
  // gives it the stamps of the access unit it opens (StampParameterSets):
  // the head keeps one size whatever the unit carries.
  const size_t length = 3 + kSetsStampRoom + sets.size();  // the header fields, the stamps and the sets
  if (length > 0xFFFF) return;
  uint8_t header[9 + kSetsStampRoom] = {0x00, 0x00, 0x01, mpeg.videoId, static_cast<uint8_t>(length >> 8),
                                        static_cast<uint8_t>(length), 0x80, 0x00, kSetsStampRoom};
  std::memset(header + 9, 0xFF, kSetsStampRoom);
  // A pack header of its own (a copy of the stored one) opens the packet:
  // readers that take a stream's first time from the first pack that starts
  // with a time-stamped packet (GStreamer's) pass over the stored pack, whose
  // system header comes first, and would take a later pack's time as the
  // volume's start and drop the pictures before it.
  if (!IsPackStartAt(headerBuffer.GetData(), headerLength, 0)) return;
  const size_t pack = PackHeaderLength(headerBuffer.GetData(), headerLength, 0);
  if (!headerBuffer.Reserve(static_cast<uint64_t>(headerLength) + pack + sizeof header + sets.size())) return;
  uint8_t *at = headerBuffer.GetData() + headerLength;
  std::memmove(at, headerBuffer.GetData(), pack);
  std::memcpy(at + pack, header, sizeof header);
  std::memcpy(at + pack + sizeof header, sets.data(), sets.size());
  setsPacketAt = headerLength + pack;
  headerLength += static_cast<uint32_t>(pack + sizeof header + sets.size());
  trace.Trace(50000, "CPackManager: parameter sets stored with the header, bytes",
              static_cast<unsigned long long>(sets.size()));
}

bool CPsSplitter::TakePendingSplit(uint8_t *data, uint32_t *length, DWORD hint, CVolumeSetView set) {
  return SplitAtCut(data, length, *length, 0, hint, set, mpeg.pendingWhat);
}

bool CPsSplitter::IsSplitPending(CVolumeSetView set) const {
  return mpeg.splitPending && set.WritePosition() == mpeg.pendingAt;
}

const uint8_t *CPsSplitter::VolumeTail(uint32_t *size) {
  tailHandedOut.swap(volumeTail);
  volumeTail.clear();
  if (size != nullptr) *size = static_cast<uint32_t>(tailHandedOut.size());
  return tailHandedOut.empty() ? nullptr : tailHandedOut.data();
}
