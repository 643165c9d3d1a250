// The AVI tracker's walk: it follows the chunks of every write.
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

#include "pack/avi_tracker.h"
#include "pack/avi_walk_codes.h"
#include "pack/pack_state.h"
#include "util/byte_codec.h"

namespace {

// An index chunk cut by the end of a write is assembled up to this size;
// past it only the entries inside each write count.
constexpr uint32_t kAssemblyLimit = 16u << 20;
// No chunk inside an AVI's lists is longer than a RIFF form of OpenDML
// (about 1 GiB): a header claiming more is not one the walk can follow.
constexpr uint32_t kLargestChunk = 1u << 30;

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

// Whether `code` names a chunk as its own id (not a list's type).
bool IsChunkIdCode(uint32_t code) {
  return code != kCodeNone && code != kCodeAvi && code != kCodeHdrl && code != kCodeStrl && code != kCodeMovi &&
         code != kCodeOdml;
}

// Where the end of a chunk, at `end` of the write, lands: on the next
// chunk's id (zero bytes of a placeholder passed over), on bytes that are
// no chunk, or beyond what the write shows.
enum class Landing { kChunk, kWrong, kBeyond };

Landing CheckLanding(const BYTE *data, uint64_t end, uint64_t total) {
  while (end < total && data[end] == 0) ++end;
  if (end + 4 > total) return Landing::kBeyond;
  return IsChunkIdCode(LookupChunkCode(data + end)) ? Landing::kChunk : Landing::kWrong;
}

// The offset of the first chunk in [from, total) that can stand in a movi
// list (a stream's data, an index, JUNK, a list) and whose end the write
// shows landing on another chunk or exactly on the write's end (the delivery
// ends its writes with whole chunks); `total` when there is none. Bytes of
// a chunk's payload hardly ever pass both checks.
//
// MovieChunkExtent answers the extent of such a chunk whose first `have`
// bytes are at `bytes` (0: none); ChainEndsWell whether an end at `next` of
// the write lands well.
uint64_t MovieChunkExtent(const BYTE *bytes, uint64_t have) {
  // Two bytes rule out nearly every offset before the table is asked.
  const BYTE first = bytes[0];
  const BYTE second = bytes[1];
  const bool digits = first >= '0' && first <= '9' && second >= '0' && second <= '9';
  if (!digits && !(first == 'i' && (second == 'x' || second == 'd')) && !(first == 'J' && second == 'U') &&
      !((first == 'L' || first == 'R') && second == 'I')) {
    return 0;
  }
  const uint32_t code = LookupChunkCode(bytes);
  if (!IsStreamDataCode(code) && code != kCodeIx && code != kCodeIdx1 && code != kCodeJunk && !IsListCode(code)) {
    return 0;
  }
  const uint32_t size = GetLE32(bytes + 4);
  if (size > kLargestChunk && !IsListCode(code)) return 0;
  if (!IsListCode(code)) return uint64_t{kChunkHeader} + size + (size & 1u);
  if (have < kListHeader) return 0;
  return LookupChunkCode(bytes + 8) != kCodeNone ? kListHeader : uint64_t{kChunkHeader} + size + (size & 1u);
}

bool ChainEndsWell(const BYTE *data, uint64_t next, uint64_t total) {
  return next == total || (next + 4 <= total && IsChunkIdCode(LookupChunkCode(data + next)));
}

uint64_t FindChunkChain(const BYTE *data, uint64_t from, uint64_t total) {
  for (uint64_t at = from; at + kChunkHeader <= total; ++at) {
    const uint64_t extent = MovieChunkExtent(data + at, total - at);
    if (extent != 0 && ChainEndsWell(data, at + extent, total)) return at;
  }
  return total;
}

// The data size a chunk gets when the next chunk lies `distance` bytes
// from its first byte: all bytes between, but for a pad byte to keep the
// next chunk where it is.
uint32_t SizeForDistance(uint64_t distance) {
  const uint64_t size = distance - kChunkHeader;
  return static_cast<uint32_t>(size - (size & 1u));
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

// Where the walk of one write stands.
struct CAviTracker::WalkStep {
  uint32_t total = 0;
  // Where the write lands, and whether it carries the walk's state: a
  // write that continues the appended data, or reaches past it; a patch
  // inside data already written leaves the state alone.
  int64_t landing = 0;
  bool ownsFrontier = false;
  uint64_t offset = 0;
  bool walking = true;
  bool assembling = false;
  bool zeroRun = false;
  // The logical end the current volume's data must stay within (a later
  // volume's file also holds the header area), and where its chunks begin
  // (a cut there would leave it without one).
  int64_t volumeLimit = 0;
  int64_t chunksStart = 0;
  // A data chunk whose end lies beyond the write, not yet seen landing on
  // the next chunk (-1 none), its stream and whether its size stands out.
  int64_t openChunk = -1;
  uint16_t openStream = 0xFFFF;
  bool openSuspect = false;
  // The first of the RIFF and LIST headers right before the current chunk:
  // a cut before a data chunk goes before the lists that open it.
  int64_t listRun = -1;
};

void CAviTracker::StartAssembly(const BYTE *data, uint32_t have, int64_t position, uint32_t need) {
  avi.walk.assemblyHave = 0;
  avi.walk.assemblyNeed = 0;
  if (!walkAssembly.Reserve(need < kListHeader ? kListHeader : need)) return;
  memcpy(walkAssembly.GetData(), data, have);
  avi.walk.assemblyPosition = position;
  avi.walk.assemblyHave = have;
  avi.walk.assemblyNeed = need;
}

uint64_t CAviTracker::ContinueAssembly(const BYTE *data, uint32_t length, int64_t landing, CVolumeSetView view) {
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
    ActOnAviChunk(walkAssembly.GetData(), need, position, false, view);
    avi.walk.openChunk = IsStreamDataCode(code) ? position : -1;
    if (IsStreamDataCode(code)) {
      ParseStreamNumber(GetLE32(walkAssembly.GetData()), avi.walk.openStream);
      avi.walk.openSuspect = SizeStandsOut(avi.walk.openStream, extent);
    }
    return static_cast<uint64_t>(position + static_cast<int64_t>(extent) - landing);
  }
}

uint64_t CAviTracker::ResumeWalk(const BYTE *data, uint32_t total, int64_t landing, bool &walking,
                                 bool &assembling, CVolumeSetView view) {
  const bool contiguous = avi.walk.frontier >= 0 && landing == avi.walk.frontier;
  if (contiguous && avi.walk.assemblyNeed != 0) {
    uint64_t offset = ContinueAssembly(data, total, landing, view);
    if (offset == UINT64_MAX) {
      walking = false;
      assembling = avi.walk.assemblyNeed != 0;
    } else if (avi.walk.openChunk >= 0) {
      offset = CheckOpenChunkEnd(data, total, landing, offset);
    }
    return offset;
  }
  if (contiguous && avi.walk.nextChunk >= landing) {
    auto offset = static_cast<uint64_t>(avi.walk.nextChunk - landing);
    if (avi.walk.openChunk < 0) return offset;
    offset = CheckOpenChunkEnd(data, total, landing, offset);
    if (avi.walk.assemblyNeed != 0) {
      // The chunk that follows has its header cut by the last write's end.
      offset = ContinueAssembly(data, total, landing, view);
      avi.walk.openChunk = -1;
      if (offset == UINT64_MAX) {
        walking = false;
        assembling = avi.walk.assemblyNeed != 0;
      }
    }
    return offset;
  }
  return 0;
}

uint64_t CAviTracker::CheckOpenChunkEnd(const BYTE *data, uint32_t total, int64_t landing, uint64_t end) {
  const int64_t chunk = avi.walk.openChunk;
  avi.walk.openChunk = -1;
  const Landing at = CheckLanding(data, end, total);
  if (at == Landing::kChunk) {
    NoteTrustedSize(avi.walk.openStream, static_cast<uint64_t>(landing + static_cast<int64_t>(end) - chunk));
    return end;
  }
  if (at == Landing::kBeyond && !avi.walk.openSuspect) {
    avi.walk.openChunk = chunk;
    return end;
  }
  const int64_t dataStart = chunk + kChunkHeader;
  const uint64_t from = dataStart > landing ? static_cast<uint64_t>(dataStart - landing) : 0;
  // A chunk that begins in the last write's tail (its header cut by that
  // write's end, or whole there with its data here).
  uint64_t next = total;
  int64_t straddling = -1;
  for (uint32_t k = 0; from == 0 && k < avi.walk.tailLength && straddling < 0; ++k) {
    const int64_t at = avi.walk.tailPosition + k;
    const uint32_t kept = avi.walk.tailLength - k;
    if (at < dataStart || total < kListHeader) continue;
    BYTE head[kListHeader];
    memcpy(head, avi.walk.tail + k, kept);
    memcpy(head + kept, data, kListHeader - kept);
    const uint64_t extent = MovieChunkExtent(head, kListHeader);
    if (extent > kept && ChainEndsWell(data, extent - kept, total)) straddling = at;
  }
  if (straddling >= 0) {
    CorrectChunkSize(nullptr, chunk, static_cast<uint64_t>(straddling - chunk));
    // The walk goes on from the cut header, put together as any other.
    const auto have = static_cast<uint32_t>(landing - straddling);
    StartAssembly(avi.walk.tail + (straddling - avi.walk.tailPosition), have, straddling,
                  std::max<uint32_t>(have, kChunkHeader));
    return 0;
  }
  next = FindChunkChain(data, from, total);
  if (next == total && at == Landing::kWrong) next = FindResyncPoint(data, from, total);
  if (next == total || next >= end) {
    if (at == Landing::kBeyond) avi.walk.openChunk = chunk;
    return end;
  }
  // The chunk's header went to disk with an earlier write: the rebuild
  // writes the size.
  CorrectChunkSize(nullptr, chunk, static_cast<uint64_t>(landing + static_cast<int64_t>(next) - chunk));
  return next;
}

uint64_t CAviTracker::CheckChunkEnd(WalkStep &walk, BYTE *data, uint64_t extent) {
  const BYTE *header = data + walk.offset;
  uint16_t stream = 0xFFFF;
  ParseStreamNumber(GetLE32(header), stream);
  const uint64_t end = walk.offset + extent;
  const Landing at = CheckLanding(data, end, walk.total);
  if (at == Landing::kChunk) {
    NoteTrustedSize(stream, extent);
    return extent;
  }
  // A chunk that runs past the write is searched for chunks inside it only
  // when its size stands out: scanning every long chunk would cost the
  // walk its speed.
  const bool suspect = at == Landing::kWrong || SizeStandsOut(stream, extent);
  const uint64_t from = walk.offset + kChunkHeader;
  uint64_t next = suspect ? FindChunkChain(data, from, walk.total) : walk.total;
  if (next == walk.total && at == Landing::kWrong) next = FindResyncPoint(data, from, walk.total);
  if (next == walk.total || next >= end) {
    if (at == Landing::kBeyond) {
      walk.openChunk = walk.landing + static_cast<int64_t>(walk.offset);
      walk.openStream = stream;
      walk.openSuspect = suspect;
    }
    return extent;
  }
  CorrectChunkSize(data + walk.offset, walk.landing + static_cast<int64_t>(walk.offset), next - walk.offset);
  NoteTrustedSize(stream, next - walk.offset);
  return next - walk.offset;
}

bool CAviTracker::SizeStandsOut(uint16_t stream, uint64_t extent) const {
  const uint32_t slot = stream < kTrackedStreams ? stream : kTrackedStreams;
  return extent > 2 * uint64_t{avi.walk.largestExtent[slot]};
}

void CAviTracker::NoteTrustedSize(uint16_t stream, uint64_t extent) {
  uint32_t &largest = avi.walk.largestExtent[stream < kTrackedStreams ? stream : kTrackedStreams];
  if (extent > largest) largest = extent > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(extent);
}

void CAviTracker::CorrectChunkSize(BYTE *header, int64_t position, uint64_t distance) {
  const uint32_t size = SizeForDistance(distance);
  if (header != nullptr) {
    PutLE32(header + 4, size);
  } else {
    records.dataChunks.Resize(position, size);
    records.resizedChunkPositions.AppendUnique(position);
  }
  trace.SetPosition(static_cast<uint64_t>(position));
  trace.Trace(50000, "CPackManager: Chunk Size Wrong, Walk Resynchronised At",
              static_cast<unsigned long long>(position + static_cast<int64_t>(distance)));
  Warn(SplitWarningKind::kChunkResync, position,
       "an AVI chunk's size was wrong; it was corrected to end at the next chunk header, where the walk went on");
}

void CAviTracker::NoteOpener(int64_t position) {
  if (avi.walk.lastOpener >= 0 && position > avi.walk.lastOpener &&
      position - avi.walk.lastOpener > avi.walk.openerSpan) {
    avi.walk.openerSpan = position - avi.walk.lastOpener;
  }
  avi.walk.lastOpener = position;
}

void CAviTracker::CutWalk(int64_t cut, int64_t chunk) {
  trace.SetPosition(static_cast<uint64_t>(chunk));
  trace.Trace(50000, "CPackManager: New Split Point", static_cast<unsigned long long>(chunk));
  // The bytes from the cut on come again with the next write, which lands
  // there, and are walked then.
  avi.walk.frontier = cut;
  avi.walk.nextChunk = cut;
  avi.walk.inZeroRun = false;
  avi.walk.assemblyHave = avi.walk.assemblyNeed = 0;
  avi.walk.openChunk = -1;
  avi.walk.volumeFirstFrame = avi.walk.videoFrames;
}

BOOL CAviTracker::WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary, CVolumeSetView view) {
  if (state.finalizing) return FALSE;
  WalkStep walk;
  walk.total = *length;
  walk.landing = view.WritePosition();
  walk.ownsFrontier = (avi.walk.frontier >= 0 && walk.landing == avi.walk.frontier) ||
                      walk.landing + static_cast<int64_t>(walk.total) > avi.walk.frontier;

  SyncIndexRoom(view);
  walk.offset = ResumeWalk(data, walk.total, walk.landing, walk.walking, walk.assembling, view);
  walk.openChunk = avi.walk.openChunk;
  walk.openStream = avi.walk.openStream;
  walk.openSuspect = avi.walk.openSuspect;

  avi.pendingChunkBytes = 0;
  const int32_t count = view.VolumeCount();
  walk.volumeLimit =
      view.VolumeStart(count - 1) + view.Boundary() - (count > 1 ? static_cast<int64_t>(headerLength) : 0);
  walk.chunksStart = CurrentChunksStart(view);
  while (walk.walking && walk.offset < walk.total) {
    if (StepChunk(walk, data, length, nearBoundary, view)) return TRUE;
  }
  return FinishWalk(walk, data, length, nearBoundary);
}

bool CAviTracker::StepChunk(WalkStep &walk, BYTE *data, DWORD *length, BOOL nearBoundary, CVolumeSetView view) {
  const uint32_t total = walk.total;
  if (data[walk.offset] == 0) {
    // Zero bytes where a chunk should start: room the multiplexer fills in
    // later. No chunk id holds a zero byte, so passing over them is safe.
    while (walk.offset < total && data[walk.offset] == 0) ++walk.offset;
    if (walk.offset == total) {
      walk.zeroRun = true;
      walk.walking = false;
    }
    return false;
  }
  uint32_t need = 0;
  uint64_t extent = 0;
  uint32_t code = 0;
  const uint64_t have = total - walk.offset;
  const int64_t position = walk.landing + static_cast<int64_t>(walk.offset);
  ChunkStart start = EvaluateChunk(data + walk.offset, have, need, extent, code);
  if (start == ChunkStart::kUnknown) {
    // Lost: the walk goes on at the next chunk it can follow, or with the
    // next write when this one holds none.
    trace.Trace(50000, "CPackManager: Chunk Walk Lost", static_cast<unsigned long long>(position));
    walk.offset = FindResyncPoint(data, walk.offset + 1, total);
    if (walk.offset == total) walk.walking = false;
    walk.listRun = -1;
    return false;
  }
  if (start == ChunkStart::kNeedMore) {
    HoldCutChunk(walk, data, need, code, view);
    return false;
  }
  walk.openChunk = -1;
  if (IsStreamDataCode(code)) extent = CheckChunkEnd(walk, data, extent);
  const uint64_t available = have < extent ? have : extent;
  if (IsStreamDataCode(code) && SplitsBeforeChunk(walk, data, extent, code, available)) {
    // The cut goes right before the chunk, or before the lists that open
    // it; index chunks before it stay with the chunks they index.
    const uint64_t cut = walk.listRun >= 0 ? static_cast<uint64_t>(walk.listRun) : walk.offset;
    *length = static_cast<DWORD>(cut);
    CutWalk(walk.landing + static_cast<int64_t>(cut), position);
    // Away from the boundary the extended file does not roll over by
    // itself: the set is asked to once the write stopped here.
    if (nearBoundary == FALSE) view.RequestRollOverAt(walk.landing + static_cast<int64_t>(cut));
    return true;
  }
  ActOnAviChunk(data + walk.offset, static_cast<uint32_t>(available), position, true, view);
  if (IsVideoCode(code)) {
    avi.walk.videoSeen = true;
    ++avi.walk.videoFrames;
  }
  if (IsListCode(code)) {
    if (walk.listRun < 0) walk.listRun = static_cast<int64_t>(walk.offset);
  } else {
    walk.listRun = -1;
  }
  walk.offset += extent;
  return false;
}

void CAviTracker::HoldCutChunk(WalkStep &walk, BYTE *data, uint32_t need, uint32_t code, CVolumeSetView view) {
  const uint64_t have = walk.total - walk.offset;
  const int64_t position = walk.landing + static_cast<int64_t>(walk.offset);
  if (walk.ownsFrontier) {
    StartAssembly(data + walk.offset, static_cast<uint32_t>(have), position, need);
    walk.assembling = avi.walk.assemblyNeed != 0;
    // The assembled copy keeps the id; the one on its way to disk is
    // renamed now, as a whole "idx1" is.
    if (code == kCodeIdx1) memcpy(data + walk.offset, "JUNK", 4);
  } else if (have >= kChunkHeader && (code == kCodeIx || code == kCodeIdx1)) {
    ActOnAviChunk(data + walk.offset, static_cast<uint32_t>(have), position, true, view);
  }
  walk.walking = false;
}

bool CAviTracker::SplitsBeforeChunk(const WalkStep &walk, const BYTE *data, uint64_t extent, uint32_t code,
                                    uint64_t available) {
  const BYTE *chunk = data + walk.offset;
  const int64_t position = walk.landing + static_cast<int64_t>(walk.offset);
  const bool opens = OpensVolume(code, chunk, available, avi.walk.videoSeen);
  if (opens) NoteOpener(position);
  // The volume's data must leave room for the indexes the rebuild gives
  // it, this chunk's entries included.
  uint16_t stream = 0xFFFF;
  ParseStreamNumber(GetLE32(chunk), stream);
  const int64_t dataLimit = walk.volumeLimit - IndexRoom(avi.walk.indexChunks + 1,
                                                         avi.walk.indexRuns + (OpensIndexRun(stream) ? 1 : 0));
  const bool crosses = position + static_cast<int64_t>(extent) > dataLimit;
  // A chunk that opens a volume is a split point only when the next one
  // is not expected before the limit (the widest span between two seen
  // so far, this one's distance from the last included), so that volumes
  // fill up whatever the writes' length; or when a split is wanted from
  // here on, or the volume holds the frames it may.
  const bool last = position + avi.walk.openerSpan >= dataLimit;
  const uint64_t cut = walk.listRun >= 0 ? static_cast<uint64_t>(walk.listRun) : walk.offset;
  const bool framesReached =
      volumeFrames > 0 && avi.walk.videoFrames - avi.walk.volumeFirstFrame >= volumeFrames;
  if (crosses && !opens && walk.landing + static_cast<int64_t>(cut) > walk.chunksStart) {
    Warn(SplitWarningKind::kOffKeyStart, walk.landing + static_cast<int64_t>(cut),
         "the volume begins off a key frame: the chunk would have crossed the boundary");
  }
  return (crosses || (opens && (last || SplitWantedAt(position) || framesReached))) &&
         walk.landing + static_cast<int64_t>(cut) > walk.chunksStart;
}

BOOL CAviTracker::FinishWalk(const WalkStep &walk, const BYTE *data, DWORD *length, BOOL nearBoundary) {
  // A write that would carry the volume past its limit with no split point
  // found (a chunk that claims more bytes than follow, a walk that lost its
  // place) is cut by size; the next write is walked from its start.
  const int64_t limit = walk.volumeLimit;
  const int64_t over = walk.landing + static_cast<int64_t>(walk.total) - limit;
  if (nearBoundary != FALSE && over > 0 && limit > walk.chunksStart && limit > walk.landing) {
    *length = static_cast<DWORD>(limit - walk.landing);
    trace.Trace(50000, "CPackManager: Split By Size", static_cast<unsigned long long>(limit));
    Warn(SplitWarningKind::kCutBySize, limit, "AVI chunks the walk could not follow were cut by size");
    CutWalk(limit, limit);
    avi.walk.nextChunk = -1;
    return TRUE;
  }

  int64_t nextChunk = -1;
  if (walk.walking) {
    // The walk stepped past the write's end: the rest of that chunk comes
    // with the next write.
    uint64_t owed = walk.offset - walk.total;
    avi.pendingChunkBytes = owed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(owed);
    nextChunk = walk.landing + static_cast<int64_t>(walk.offset);
  }
  if (walk.ownsFrontier) {
    avi.walk.frontier = walk.landing + static_cast<int64_t>(walk.total);
    avi.walk.inZeroRun = walk.zeroRun;
    avi.walk.nextChunk = nextChunk;
    avi.walk.openChunk = walk.walking ? walk.openChunk : -1;
    avi.walk.openStream = walk.openStream;
    avi.walk.openSuspect = walk.openSuspect;
    // The write's last bytes, in case the open chunk's successor begins
    // among them.
    avi.walk.tailLength = 0;
    if (avi.walk.openChunk >= 0) {
      const uint32_t kept = std::min<uint32_t>(walk.total, sizeof(avi.walk.tail));
      avi.walk.tailPosition = walk.landing + walk.total - kept;
      avi.walk.tailLength = kept;
      memcpy(avi.walk.tail, data + walk.total - kept, kept);
    }
    if (!walk.assembling) avi.walk.assemblyHave = avi.walk.assemblyNeed = 0;
  }
  return FALSE;
}
