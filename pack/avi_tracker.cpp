// The AVI tracker's probe, lock, seek bookkeeping and header-area copy, and
// what it records of each chunk the walk passes (pack/avi_tracker_walk.cpp
// walks the writes).
#include "pack/avi_tracker.h"

#include <algorithm>
#include <cstring>

#include "pack/avi_walk_codes.h"
#include "pack/pack_state.h"
#include "util/byte_codec.h"

namespace {

constexpr uint32_t kOldIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME

}  // namespace

CAviTracker::CAviTracker(PackState &state, CStreamValidationFile &trace, CVolumeSetView set)
    : state(state), trace(trace), set(set), headerLength(0) {}

void CAviTracker::Reset() {
  headerLength = 0;
  avi = AviTrackingState{};
}

bool CAviTracker::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView view) {
  (void)hint;
  DWORD n = *length;
  const BOOL split = WalkAviChunks(data, &n, nearBoundary ? TRUE : FALSE, view);
  *length = n;
  return split != FALSE;
}

const uint8_t *CAviTracker::VolumeHeader(uint32_t *size) {
  *size = 0;
  if (state.phase != PackPhase::kTracking || headerLength == 0 || set.VolumeCount() == 0) return nullptr;
  // A new volume begins with a copy of the first volume's header area as
  // it stands: a header is on disk from the start, and the room the rebuild
  // patches is taken while the disk still has it.
  if (!aviHeaderArea.Reserve(headerLength) || !set.ReadVolumeAt(0, 0, aviHeaderArea.GetData(), headerLength)) {
    return nullptr;
  }
  *size = headerLength;
  return aviHeaderArea.GetData();
}

BOOL CAviTracker::ProbeAviHeader(DWORD position) {
  if (state.phase != PackPhase::kProbing) return FALSE;
  headerLength = position;
  records.chunkIndex.AllocateBuffer(12, true);
  avi.pendingChunkBytes = 0;
  state.headerSpaceKnown = true;
  if (headerLength == 0) return TRUE;
  // The stream's first data write: whatever an earlier stream through this
  // object left behind is not part of this one.
  records.Clear();
  avi.mainHeaderPosition = 0;
  avi.extendedHeaderPosition = 0;
  avi.walk = AviWalkState{};
  return FALSE;
}

BOOL CAviTracker::LockStream() {
  if (state.phase != PackPhase::kTracking) return FALSE;
  state.headerSpaceKnown = false;
  state.locked = true;
  return TRUE;
}

void CAviTracker::NoteSeek(int64_t position) {
  avi.lastSeekDistance = position - avi.lastSeekPosition;
  avi.lastSeekPosition = position;
}

void CAviTracker::NoteTransfer(DWORD length) {
  if (static_cast<int64_t>(length) != avi.lastSeekDistance) avi.pendingChunkBytes = 0;
}

void CAviTracker::ActOnAviChunk(unsigned char *bytes, uint32_t available, int64_t position, bool idAvailable,
                                CVolumeSetView view) {
  CRiffChunkBase chunk(bytes, bytes + available);
  RiffChunkInfo info;
  if (!chunk.GetChunkInfo(info)) return;
  trace.SetPosition(static_cast<uint64_t>(position));
  const auto value = static_cast<unsigned long long>(position);
  switch (info.code) {
    case kCodeRiff:
      if (info.listCode == kCodeAvi) {
        // A new form in the volume: its chunks go into standard indexes of
        // their own.
        if (position >= CurrentChunksStart(view)) avi.walk.formStreams = 0;
        records.riffPositions.Append(position);
        trace.Trace(50000, "CPackManager: RIFF,AVI Chunk Found", value);
      }
      break;
    case kCodeList:
      if (info.listCode == kCodeMovi) {
        records.moviPositions.Append(position);
        trace.Trace(50000, "CPackManager: LIST,MOVI Chunk Found", value);
      }
      break;
    case kCodeAvih:
      avi.mainHeaderPosition = position;
      trace.Trace(50000, "CPackManager: Avi Header Found, Locking Stream!", value);
      LockStream();
      break;
    case kCodeStrh:
      records.streamHeaderPositions.Append(position);
      break;
    case kCodeIndx:
      trace.Trace(50000, "CPackManager: Super Index Found", value);
      records.superIndexPositions.Append(position);
      break;
    case kCodeDmlh:
      avi.extendedHeaderPosition = position;
      break;
    case kCodeIdx1:
      NoteOldIndexFlags(bytes, available);
      if (idAvailable) {
        memcpy(bytes, "JUNK", 4);
      } else {
        records.unrenamedOldIndexPositions.AppendUnique(position);
      }
      break;
    case kCodeIx:
      NoteStandardIndex(bytes, available, position, info);
      break;
    default:
      if (IsStreamDataCode(info.code)) NoteDataChunk(bytes, available, position, info, view);
      break;
  }
}

void CAviTracker::NoteStandardIndex(unsigned char *bytes, uint32_t available, int64_t position,
                                    const RiffChunkInfo &info) {
  const auto value = static_cast<unsigned long long>(position);
  uint16_t stream = 0xFFFF;
  ParseStreamNumber(info.fourcc, stream);
  trace.Trace(50000, "CPackManager: Stream Index", value);
  trace.Trace(50000, "CPackManager: Stream Number",
              static_cast<unsigned long long>(static_cast<long long>(static_cast<int16_t>(stream))));
  records.standardIndexPositions.AppendUnique(position);
  NoteStandardIndexFlags(bytes, available);
  CRiffIndexBase entries(bytes, bytes + available);
  entries.ParseIndex(true);
  records.chunkIndex.MergeRange(entries, -1, -1, true);
  trace.Trace(50000, "CPackManager: New Index Entries", static_cast<unsigned long long>(entries.GetEntryCount()));
  trace.Trace(50000, "CPackManager: Total Index Entries",
              static_cast<unsigned long long>(records.chunkIndex.GetEntryCount()));
}

void CAviTracker::NoteDataChunk(const unsigned char *bytes, uint32_t available, int64_t position,
                                const RiffChunkInfo &info, CVolumeSetView view) {
  uint16_t stream = 0xFFFF;
  ParseStreamNumber(info.fourcc, stream);
  // Key frames by the codec, for the index each volume gets.
  const bool key = info.size != 0 && (!IsVideoCode(info.code) || info.code == kCodeUncompressedVideo ||
                                      LooksLikeKeyFrame(bytes + kChunkHeader, available - kChunkHeader));
  records.dataChunks.Add(position, info.size, stream, info.fourcc, key);
  if (position >= CurrentChunksStart(view)) {
    ++avi.walk.indexChunks;
    if (OpensIndexRun(stream)) ++avi.walk.indexRuns;
    if (stream < 32) avi.walk.formStreams |= 1u << stream;
  }
}

void CAviTracker::NoteOldIndexFlags(const BYTE *bytes, uint32_t available) {
  // Entries of 16 bytes: id, flags, offset, size.
  const uint64_t size = GetLE32(bytes + 4);
  const uint64_t end = std::min<uint64_t>(available, kChunkHeader + size);
  for (uint64_t at = kChunkHeader; at + 16 <= end; at += 16) {
    records.dataChunks.NoteOldIndexFlag(GetLE32(bytes + at + 8), (GetLE32(bytes + at + 4) & kOldIndexKeyFrame) != 0);
  }
}

void CAviTracker::NoteStandardIndexFlags(const BYTE *bytes, uint32_t available) {
  // An index of chunks: a header of 24 bytes behind the chunk's, entries
  // of (offset of the data from the base, size with bit 31 set for a chunk
  // that is no key frame) and, for field indexes, more words.
  if (available < 32 || bytes[11] != 1) return;
  const uint32_t step = 4u * GetLE16(bytes + 8);
  if (step < 8) return;
  const uint64_t base = GetLE64(bytes + 20);
  const uint64_t used = GetLE32(bytes + 12);
  const uint64_t end = std::min<uint64_t>({available, kChunkHeader + uint64_t{GetLE32(bytes + 4)}, 32 + used * step});
  for (uint64_t at = 32; at + step <= end; at += step) {
    const uint32_t offset = GetLE32(bytes + at);
    if (offset < kChunkHeader) continue;
    const uint64_t position = base + offset - kChunkHeader;
    if (position > static_cast<uint64_t>(INT64_MAX)) continue;
    records.dataChunks.NoteStandardIndexFlag(static_cast<int64_t>(position),
                                             (GetLE32(bytes + at + 4) & 0x80000000u) == 0);
  }
}

int64_t CAviTracker::CurrentChunksStart(CVolumeSetView view) const {
  const int32_t count = view.VolumeCount();
  return view.VolumeStart(count - 1) + (count == 1 ? static_cast<int64_t>(headerLength) : 0);
}

void CAviTracker::SyncIndexRoom(CVolumeSetView view) {
  if (avi.walk.indexVolume == view.VolumeCount() - 1) return;
  avi.walk.indexVolume = view.VolumeCount() - 1;
  avi.walk.indexChunks = 0;
  avi.walk.indexRuns = 0;
  avi.walk.formStreams = 0;
}

bool CAviTracker::OpensIndexRun(uint16_t stream) const {
  return stream >= 32 || (avi.walk.formStreams & (1u << stream)) == 0;
}
