// The AVI side of the pack manager's write dispatch: the probe that learns
// the reserved header size and the walk that follows the chunks of every
// write.
//
// A write's chunks are reckoned from where the write really lands in the
// logical stream (the write cursor), not from the last seek: a multiplexer
// that buffers its output writes several pieces one after another without
// seeking. The walk of appended data carries over from one write to the
// next that continues it: the bytes still owed to a chunk, a run of zero
// bytes standing in for a chunk the multiplexer fills in later, and a chunk
// whose header or index entries were cut by the end of a write (assembled
// from the following writes). A write elsewhere (a patch) is walked from
// its first byte, as a multiplexer patches whole chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pack/pack_manager.h"
#include "util/byte_codec.h"

namespace {

// An index chunk cut by the end of a write is assembled up to this size;
// past it only the entries inside each write count.
constexpr uint32_t kAssemblyLimit = 16u << 20;
constexpr uint32_t kChunkHeader = 8;
constexpr uint32_t kListHeader = 12;
// No chunk inside an AVI's lists is longer than a RIFF form of OpenDML
// (about 1 GiB): a header claiming more is not one the walk can follow.
constexpr uint32_t kLargestChunk = 1u << 30;
constexpr uint32_t kOldIndexKeyFrame = 0x10;  // AVIIF_KEYFRAME

enum class ChunkStart { kReady, kNeedMore, kUnknown };

// Looks at the chunk whose first `have` bytes are at `bytes`: how many bytes
// the walk needs to act on it (`need`), its extent (the step to the next
// chunk: 12 into a known list, else header, data and pad byte) and its code.
ChunkStart EvaluateChunk(const BYTE *bytes, uint64_t have, uint32_t &need, uint64_t &extent,
                         uint32_t &code) {
  need = kChunkHeader;
  if (have < kChunkHeader) return ChunkStart::kNeedMore;
  code = LookupChunkCode(bytes);
  if (code == kCodeNone) return ChunkStart::kUnknown;
  uint32_t size = GetLE32(bytes + 4);
  if (size > kLargestChunk && !IsListCode(code)) return ChunkStart::kUnknown;
  extent = uint64_t{kChunkHeader} + size + (size & 1u);
  if (IsListCode(code)) {
    need = kListHeader;
    if (have < kListHeader) return ChunkStart::kNeedMore;
    if (LookupChunkCode(bytes + 8) != kCodeNone) extent = kListHeader;
  } else if (code == kCodeIx || code == kCodeIdx1) {
    // An index is acted on whole: its entries carry the key-frame flags.
    uint64_t whole = uint64_t{kChunkHeader} + size;
    need = whole < kAssemblyLimit ? static_cast<uint32_t>(whole) : kAssemblyLimit;
    if (have < need) return ChunkStart::kNeedMore;
  }
  return ChunkStart::kReady;
}

bool IsVideoCode(uint32_t code) { return code == kCodeCompressedVideo || code == kCodeUncompressedVideo; }

// Whether the payload of a compressed video chunk can open a volume: an
// MPEG-4 part 2 frame must be an intra VOP, an H.264 access unit must hold
// an IDR slice. A payload in which neither start code shows is taken as a
// key frame (a codec of key frames only, or one the walk cannot tell).
bool LooksLikeKeyFrame(const BYTE *payload, uint64_t size) {
  const uint64_t look = size < 256 ? size : 256;
  for (uint64_t i = 0; i + 4 < look; ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0 || payload[i + 2] != 1) continue;
    BYTE code = payload[i + 3];
    if (code == 0xB6) return (payload[i + 4] >> 6) == 0;  // VOP: coding type I
    BYTE nal = code & 0x1F;
    if ((code & 0x80) == 0 && (nal == 1 || nal == 5)) return nal == 5;
  }
  return true;
}

// Whether the data chunk whose first `available` bytes are at `chunk` may
// open a volume. A volume opens with a video key frame where it can: the
// first frames of a volume must decode by themselves. Before any video,
// any data chunk with data opens one.
bool OpensVolume(uint32_t code, const BYTE *chunk, uint64_t available, bool videoSeen) {
  // A chunk without data (a dropped frame) holds nothing to start from.
  if (GetLE32(chunk + 4) == 0) return false;
  if (!IsVideoCode(code)) return !videoSeen;
  return code == kCodeUncompressedVideo || LooksLikeKeyFrame(chunk + kChunkHeader, available - kChunkHeader);
}

// After bytes that are no chunk: the offset of the next chunk the walk can
// follow in [from, total), `total` when there is none. A candidate is a known
// id with a size the walk accepts whose successor, where the bytes reach it,
// is a known id too.
uint64_t FindResyncPoint(const BYTE *data, uint64_t from, uint64_t total) {
  for (uint64_t at = from; at + kChunkHeader <= total; ++at) {
    uint32_t need = 0;
    uint64_t extent = 0;
    uint32_t code = 0;
    if (EvaluateChunk(data + at, total - at, need, extent, code) == ChunkStart::kUnknown) continue;
    const uint64_t next = at + extent;
    if (next + 4 <= total && data[next] != 0 && LookupChunkCode(data + next) == kCodeNone) continue;
    return at;
  }
  return total;
}

// Bytes the rebuild appends behind a volume of `chunks` data chunks in
// `runs` runs of one stream within one RIFF form: its standard indexes and
// its "idx1".
int64_t IndexRoom(uint64_t chunks, uint32_t runs) {
  // Both kinds, whatever the header area says so far: a multiplexer may
  // hold the room of its super indexes as JUNK until its end, and whether a
  // volume ends with one movi list (and gets an "idx1") is known only once
  // it is closed. An "idx1" takes 16 bytes an entry, standard indexes 32
  // bytes each and 8 an entry.
  const auto n = static_cast<int64_t>(chunks);
  return kChunkHeader + 16 * n + 32 * static_cast<int64_t>(runs) + 8 * n;
}

}  // namespace

BOOL CPackManager::ProbeAviHeader(DWORD position) {
  if ((state & kPhaseProbing) == 0) return FALSE;
  headerLength = position;
  chunkIndex.AllocateBuffer(12, true);
  avi.pendingChunkBytes = 0;
  state |= kStateHeaderSpaceKnown;
  if (headerLength == 0) return TRUE;
  // The stream's first data write: whatever an earlier stream through this
  // object left behind is not part of this one.
  superIndexPositions.Clear();
  streamHeaderPositions.Clear();
  standardIndexPositions.Clear();
  riffPositions.Clear();
  moviPositions.Clear();
  unrenamedOldIndexPositions.Clear();
  avi.mainHeaderPosition = 0;
  avi.extendedHeaderPosition = 0;
  chunkIndex.ClearEntries();
  dataChunks.Clear();
  avi.walk = AviWalkState{};
  return FALSE;
}

BOOL CPackManager::LockStream() {
  if ((state & kPhaseTracking) == 0) return FALSE;
  state = (state & ~static_cast<DWORD>(kStateHeaderSpaceKnown)) | kStateLocked;
  return TRUE;
}

void CPackManager::ActOnAviChunk(unsigned char *bytes, uint32_t available, int64_t position,
                                 bool idAvailable) {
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
        if (position >= CurrentChunksStart()) avi.walk.formStreams = 0;
        riffPositions.Append(position);
        trace.Trace(50000, "CPackManager: RIFF,AVI Chunk Found", value);
      }
      break;
    case kCodeList:
      if (info.listCode == kCodeMovi) {
        moviPositions.Append(position);
        trace.Trace(50000, "CPackManager: LIST,MOVI Chunk Found", value);
      }
      break;
    case kCodeAvih:
      avi.mainHeaderPosition = position;
      trace.Trace(50000, "CPackManager: Avi Header Found, Locking Stream!", value);
      LockStream();
      break;
    case kCodeStrh:
      streamHeaderPositions.Append(position);
      break;
    case kCodeIndx:
      trace.Trace(50000, "CPackManager: Super Index Found", value);
      superIndexPositions.Append(position);
      break;
    case kCodeDmlh:
      avi.extendedHeaderPosition = position;
      break;
    case kCodeIdx1:
      NoteOldIndexFlags(bytes, available);
      if (idAvailable) {
        memcpy(bytes, "JUNK", 4);
      } else {
        unrenamedOldIndexPositions.AppendUnique(position);
      }
      break;
    case kCodeIx: {
      uint16_t stream = 0xFFFF;
      ParseStreamNumber(info.fourcc, stream);
      trace.Trace(50000, "CPackManager: Stream Index", value);
      trace.Trace(50000, "CPackManager: Stream Number",
                  static_cast<unsigned long long>(static_cast<long long>(static_cast<int16_t>(stream))));
      standardIndexPositions.AppendUnique(position);
      NoteStandardIndexFlags(bytes, available);
      CRiffIndexBase entries(bytes, bytes + available);
      entries.ParseIndex(true);
      chunkIndex.MergeRange(entries, -1, -1, true);
      trace.Trace(50000, "CPackManager: New Index Entries",
                  static_cast<unsigned long long>(entries.GetEntryCount()));
      trace.Trace(50000, "CPackManager: Total Index Entries",
                  static_cast<unsigned long long>(chunkIndex.GetEntryCount()));
      break;
    }
    default:
      if (IsStreamDataCode(info.code)) {
        uint16_t stream = 0xFFFF;
        ParseStreamNumber(info.fourcc, stream);
        // Key frames by the codec, for the index each volume gets.
        const bool key = info.size != 0 && (!IsVideoCode(info.code) || info.code == kCodeUncompressedVideo ||
                                            LooksLikeKeyFrame(bytes + kChunkHeader, available - kChunkHeader));
        dataChunks.Add(position, info.size, stream, info.fourcc, key);
        if (position >= CurrentChunksStart()) {
          ++avi.walk.indexChunks;
          if (OpensIndexRun(stream)) ++avi.walk.indexRuns;
          if (stream < 32) avi.walk.formStreams |= 1u << stream;
        }
      }
      break;
  }
}

void CPackManager::NoteOldIndexFlags(const BYTE *bytes, uint32_t available) {
  // Entries of 16 bytes: id, flags, offset, size.
  const uint64_t size = GetLE32(bytes + 4);
  const uint64_t end = std::min<uint64_t>(available, kChunkHeader + size);
  for (uint64_t at = kChunkHeader; at + 16 <= end; at += 16) {
    dataChunks.NoteOldIndexFlag(GetLE32(bytes + at + 8), (GetLE32(bytes + at + 4) & kOldIndexKeyFrame) != 0);
  }
}

void CPackManager::NoteStandardIndexFlags(const BYTE *bytes, uint32_t available) {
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
    dataChunks.NoteStandardIndexFlag(static_cast<int64_t>(position), (GetLE32(bytes + at + 4) & 0x80000000u) == 0);
  }
}

int64_t CPackManager::CurrentChunksStart() {
  return GetVolumeStart(volumeCount - 1) + (volumeCount == 1 ? static_cast<int64_t>(headerLength) : 0);
}

void CPackManager::SyncIndexRoom() {
  if (avi.walk.indexVolume == volumeCount - 1) return;
  avi.walk.indexVolume = volumeCount - 1;
  avi.walk.indexChunks = 0;
  avi.walk.indexRuns = 0;
  avi.walk.formStreams = 0;
}

bool CPackManager::OpensIndexRun(uint16_t stream) const {
  return stream >= 32 || (avi.walk.formStreams & (1u << stream)) == 0;
}



void CPackManager::StartAssembly(const BYTE *data, uint32_t have, int64_t position, uint32_t need) {
  avi.walk.assemblyHave = 0;
  avi.walk.assemblyNeed = 0;
  if (!walkAssembly.Reserve(need < kListHeader ? kListHeader : need)) return;
  memcpy(walkAssembly.GetData(), data, have);
  avi.walk.assemblyPosition = position;
  avi.walk.assemblyHave = have;
  avi.walk.assemblyNeed = need;
}

uint64_t CPackManager::ContinueAssembly(const BYTE *data, uint32_t length, int64_t landing) {
  uint32_t used = 0;
  for (;;) {
    uint32_t take = avi.walk.assemblyNeed - avi.walk.assemblyHave;
    if (take > length - used) take = length - used;
    memcpy(walkAssembly.GetData() + avi.walk.assemblyHave, data + used, take);
    used += take;
    avi.walk.assemblyHave += take;
    if (avi.walk.assemblyHave < avi.walk.assemblyNeed) return UINT64_MAX;  // the whole write is taken
    uint32_t need = 0;
    uint64_t extent = 0;
    uint32_t code = 0;
    ChunkStart start = EvaluateChunk(walkAssembly.GetData(), avi.walk.assemblyHave, need, extent, code);
    if (start == ChunkStart::kNeedMore && need > avi.walk.assemblyHave && walkAssembly.Reserve(need)) {
      avi.walk.assemblyNeed = need;
      continue;
    }
    int64_t position = avi.walk.assemblyPosition;
    avi.walk.assemblyHave = avi.walk.assemblyNeed = 0;
    if (start != ChunkStart::kReady) {
      avi.walk.nextChunk = -1;
      return UINT64_MAX;
    }
    // The chunk's id went to disk with an earlier write.
    ActOnAviChunk(walkAssembly.GetData(), need, position, false);
    return static_cast<uint64_t>(position + static_cast<int64_t>(extent) - landing);
  }
}

uint64_t CPackManager::ResumeWalk(const BYTE *data, uint32_t total, int64_t landing, bool &walking,
                                  bool &assembling) {
  const bool contiguous = avi.walk.frontier >= 0 && landing == avi.walk.frontier;
  if (contiguous && avi.walk.assemblyNeed != 0) {
    uint64_t offset = ContinueAssembly(data, total, landing);
    if (offset == UINT64_MAX) {
      walking = false;
      assembling = avi.walk.assemblyNeed != 0;
    }
    return offset;
  }
  if (contiguous && avi.walk.nextChunk >= landing) return static_cast<uint64_t>(avi.walk.nextChunk - landing);
  return 0;
}

void CPackManager::NoteOpener(int64_t position) {
  if (avi.walk.lastOpener >= 0 && position > avi.walk.lastOpener &&
      position - avi.walk.lastOpener > avi.walk.openerSpan) {
    avi.walk.openerSpan = position - avi.walk.lastOpener;
  }
  avi.walk.lastOpener = position;
}

void CPackManager::CutWalk(int64_t cut, int64_t chunk) {
  trace.SetPosition(static_cast<uint64_t>(chunk));
  trace.Trace(50000, "CPackManager: New Split Point", static_cast<unsigned long long>(chunk));
  // The bytes from the cut on come again with the next write, which lands
  // there, and are walked then.
  avi.walk.frontier = cut;
  avi.walk.nextChunk = cut;
  avi.walk.inZeroRun = false;
  avi.walk.assemblyHave = avi.walk.assemblyNeed = 0;
}

BOOL CPackManager::WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary) {
  if (streamFormat != kFormatAvi) return TRUE;
  if ((state & kStateFinalizing) != 0) return FALSE;
  const uint32_t total = *length;
  const int64_t landing = writePosition;
  // A write that continues the appended data, or reaches past it, carries
  // the walk's state; a patch inside data already written leaves it alone.
  const bool ownsFrontier = (avi.walk.frontier >= 0 && landing == avi.walk.frontier) ||
                            landing + static_cast<int64_t>(total) > avi.walk.frontier;

  SyncIndexRoom();
  bool walking = true;
  bool assembling = false;
  uint64_t offset = ResumeWalk(data, total, landing, walking, assembling);

  avi.pendingChunkBytes = 0;
  const int64_t volumeStart = GetVolumeStart(volumeCount - 1);
  // The logical end the current volume's data must stay within: a later
  // volume's file also holds the header area.
  const int64_t volumeLimit = volumeStart + boundary - (volumeCount > 1 ? static_cast<int64_t>(headerLength) : 0);
  // A cut where the current volume's chunks begin would leave it without one.
  const int64_t chunksStart = CurrentChunksStart();
  bool zeroRun = false;
  // The first of the RIFF and LIST headers right before the current chunk:
  // a cut before a data chunk goes before the lists that open it.
  int64_t listRun = -1;
  while (walking && offset < total) {
    if (data[offset] == 0) {
      // Zero bytes where a chunk should start: room the multiplexer fills in
      // later. No chunk id holds a zero byte, so passing over them is safe.
      while (offset < total && data[offset] == 0) ++offset;
      if (offset == total) {
        zeroRun = true;
        walking = false;
      }
      continue;
    }
    uint32_t need = 0;
    uint64_t extent = 0;
    uint32_t code = 0;
    const uint64_t have = total - offset;
    const int64_t position = landing + static_cast<int64_t>(offset);
    ChunkStart start = EvaluateChunk(data + offset, have, need, extent, code);
    if (start == ChunkStart::kUnknown) {
      // Lost: the walk goes on at the next chunk it can follow, or with the
      // next write when this one holds none.
      trace.Trace(50000, "CPackManager: Chunk Walk Lost", static_cast<unsigned long long>(position));
      offset = FindResyncPoint(data, offset + 1, total);
      if (offset == total) walking = false;
      listRun = -1;
      continue;
    }
    if (start == ChunkStart::kNeedMore) {
      if (ownsFrontier) {
        StartAssembly(data + offset, static_cast<uint32_t>(have), position, need);
        assembling = avi.walk.assemblyNeed != 0;
        // The assembled copy keeps the id; the one on its way to disk is
        // renamed now, as a whole "idx1" is.
        if (code == kCodeIdx1) memcpy(data + offset, "JUNK", 4);
      } else if (have >= kChunkHeader && (code == kCodeIx || code == kCodeIdx1)) {
        ActOnAviChunk(data + offset, static_cast<uint32_t>(have), position, true);
      }
      walking = false;
      break;
    }
    const uint64_t available = have < extent ? have : extent;
    const bool opens = IsStreamDataCode(code) && OpensVolume(code, data + offset, available, avi.walk.videoSeen);
    if (opens) NoteOpener(position);
    if (IsStreamDataCode(code)) {
      // The volume's data must leave room for the indexes the rebuild gives
      // it, this chunk's entries included.
      uint16_t stream = 0xFFFF;
      ParseStreamNumber(GetLE32(data + offset), stream);
      const int64_t dataLimit =
          volumeLimit - IndexRoom(avi.walk.indexChunks + 1, avi.walk.indexRuns + (OpensIndexRun(stream) ? 1 : 0));
      const bool crosses = position + static_cast<int64_t>(extent) > dataLimit;
      // A chunk that opens a volume is a split point only when the next one
      // is not expected before the limit (the widest span between two seen
      // so far, this one's distance from the last included), so that
      // volumes fill up whatever the writes' length.
      const bool last = position + avi.walk.openerSpan >= dataLimit;
      // The cut goes right before the chunk, or before the lists that open
      // it; index chunks before it stay with the chunks they index.
      const uint64_t cut = listRun >= 0 ? static_cast<uint64_t>(listRun) : offset;
      if ((crosses || (opens && last)) && landing + static_cast<int64_t>(cut) > chunksStart) {
        *length = static_cast<DWORD>(cut);
        CutWalk(landing + static_cast<int64_t>(cut), position);
        // Away from the boundary the extended file does not roll over by
        // itself: the pack manager's Write does once the write stopped here.
        if (nearBoundary == FALSE) avi.walk.rollOverAt = landing + static_cast<int64_t>(cut);
        return TRUE;
      }
    }
    ActOnAviChunk(data + offset, static_cast<uint32_t>(available), position, true);
    if (IsVideoCode(code)) avi.walk.videoSeen = true;
    if (IsListCode(code)) {
      if (listRun < 0) listRun = static_cast<int64_t>(offset);
    } else {
      listRun = -1;
    }
    offset += extent;
  }

  // A write that would carry the volume past its limit with no split point
  // found (a chunk that claims more bytes than follow, a walk that lost its
  // place) is cut by size; the next write is walked from its start.
  const int64_t over = landing + static_cast<int64_t>(total) - volumeLimit;
  if (nearBoundary != FALSE && over > 0 && volumeLimit > chunksStart && volumeLimit > landing) {
    *length = static_cast<DWORD>(volumeLimit - landing);
    trace.Trace(50000, "CPackManager: Split By Size", static_cast<unsigned long long>(volumeLimit));
    CutWalk(volumeLimit, volumeLimit);
    avi.walk.nextChunk = -1;
    return TRUE;
  }

  int64_t nextChunk = -1;
  if (walking) {
    // The walk stepped past the write's end: the rest of that chunk comes
    // with the next write.
    uint64_t owed = offset - total;
    avi.pendingChunkBytes = owed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(owed);
    nextChunk = landing + static_cast<int64_t>(offset);
  }
  if (ownsFrontier) {
    avi.walk.frontier = landing + static_cast<int64_t>(total);
    avi.walk.inZeroRun = zeroRun;
    avi.walk.nextChunk = nextChunk;
    if (!assembling) avi.walk.assemblyHave = avi.walk.assemblyNeed = 0;
  }
  return FALSE;
}
