// What the Matroska splitter keeps of the stream: the head every later
// volume begins with, and the notes the end of the stream finishes the
// volumes from.
#include "pack/mkv_split.h"
#include "pack/mkv_volume_info.h"

namespace {

// The block times of the Cluster being walked kept apart, at most.
constexpr size_t kKeptBlockTimes = 1024;

}  // namespace

void CMkvSplitter::KeepHeadElement() {
  if (walk.depth == 0) {
    ebmlHeader = keeping;
  } else {
    if (walk.head.id == kMkvTracksId) {
      tracks = ReadMkvTracks(keeping.data() + walk.head.HeadBytes(), keeping.size() - walk.head.HeadBytes());
      tracksKnown = !tracks.empty();
      videoTrack = 0;
      for (const MkvTrack &track : tracks) {
        if (track.type == kMkvTrackVideo) {
          videoTrack = track.number;
          break;
        }
      }
    }
    if (walk.head.id == kMkvInfoId) {
      records.infoBytes = keeping;
      records.headInfoAt = kept.size();
      NoteInfo();
      timestampScale = TimestampScaleOf(keeping);
      records.muxerDuration = InfoDurationOf(keeping);
      // An Info without a Duration gets room for one in the heads.
      records.headInfoBytes = records.durationAt != 0 ? keeping : InfoWithDurationRoom(keeping);
      if (records.headInfoBytes.empty()) records.headInfoBytes = keeping;
      keeping = records.headInfoBytes;
    }
    if (walk.head.id == kMkvTracksId) records.headTracksAt = kept.size();
    // The whole stream's DURATION tags say nothing true of a volume.
    if (walk.head.id == kMkvTagsId && VoidDurationTags(keeping)) records.durationTags.emplace_back(keepingAt, keeping);
    kept.insert(kept.end(), keeping.begin(), keeping.end());
  }
  keeping.clear();
}

void CMkvSplitter::NoteInfo() {
  const std::vector<uint8_t> &info = records.infoBytes;
  records.durationAt = records.durationBytes = records.crcAt = 0;
  EbmlHead head;
  if (ReadEbmlHead(info.data(), info.size(), &head) != EbmlRead::kElement) return;
  size_t at = head.HeadBytes();
  while (at < info.size()) {
    EbmlHead child;
    if (ReadEbmlHead(info.data() + at, info.size() - at, &child) != EbmlRead::kElement || child.UnknownSize() ||
        child.size > info.size() - at - child.HeadBytes()) {
      return;
    }
    if (child.id == kEbmlCrc32Id && at == head.HeadBytes() && child.size == 4) records.crcAt = at;
    if (child.id == kMkvDurationId && (child.size == 4 || child.size == 8)) {
      records.durationAt = at + child.HeadBytes();
      records.durationBytes = static_cast<size_t>(child.size);
    }
    at += child.HeadBytes() + static_cast<size_t>(child.size);
  }
}

int64_t CMkvSplitter::FrameDuration(uint64_t track, int64_t time) {
  TrackClock *clock = nullptr;
  for (TrackClock &known : clocks) {
    if (known.track == track) clock = &known;
  }
  if (clock == nullptr) {
    // Only the tracks Tracks declares (a block may name any number).
    const MkvTrack *declared = nullptr;
    for (const MkvTrack &entry : tracks) {
      if (entry.number == track) declared = &entry;
    }
    if (declared == nullptr) return 0;
    clock = &clocks.emplace_back();
    clock->track = track;
    if (timestampScale != 0) clock->given = static_cast<int64_t>(declared->defaultDuration / timestampScale);
  }
  // The smallest step forward between two blocks of the track: a frame's
  // length, whatever pauses or reordered frames lie between others.
  if (clock->seen && time > clock->last && (clock->gap == 0 || time - clock->last < clock->gap)) {
    clock->gap = time - clock->last;
  }
  clock->last = time;
  clock->seen = true;
  return clock->given != 0 ? clock->given : clock->gap;
}

void CMkvSplitter::KeepTimesBefore(uint64_t at) {
  if (records.times.size() <= cutCount) records.times.resize(cutCount + 1);
  MkvVolumeTimes times = timesBeforeCluster;
  std::erase_if(clusterBlocks, [at](const BlockTime &block) { return block.at >= at; });
  for (const BlockTime &block : clusterBlocks) times.Widen(block.time, block.end);
  records.times[cutCount] = times;
}

void CMkvSplitter::NoteBlock(uint64_t track, int64_t time, bool key, uint64_t at) {
  if (records.times.size() <= cutCount) records.times.resize(cutCount + 1);
  // Noted once, however often a block is walked again.
  if (clusterBlocks.empty() || at > clusterBlocks.back().at) {
    const int64_t end = time + FrameDuration(track, time);
    clusterBlocks.push_back({at, time, end});
    records.times[cutCount].Widen(time, end);
    // A cut gives back only blocks near the walk: in a long Cluster the
    // older ones are the volume's for good, and memory stays bounded.
    if (clusterBlocks.size() > kKeptBlockTimes) {
      const auto older = clusterBlocks.begin() + static_cast<std::ptrdiff_t>(kKeptBlockTimes / 2);
      for (auto block = clusterBlocks.begin(); block != older; ++block) timesBeforeCluster.Widen(block->time, block->end);
      clusterBlocks.erase(clusterBlocks.begin(), older);
    }
  }
  const bool cue = videoTrack != 0 ? track == videoTrack && key : !walk.clusterCued;
  if (!cue) return;
  walk.clusterCued = true;
  MkvCuePoint point;
  point.cluster = static_cast<int64_t>(walk.clusterStart);
  point.headCluster = walk.clusterContinued;
  point.block = static_cast<int64_t>(at);
  point.time = time < 0 ? 0 : static_cast<uint64_t>(time);
  point.track = track;
  records.cues.push_back(point);
  ++volumeCues;
}

void CMkvSplitter::BuildHeader() {
  header = ebmlHeader;
  AppendEbmlId(header, kMkvSegmentId);
  header.resize(header.size() + 8);
  records.headSegmentSizeAt = header.size() - 8;
  WriteEbmlUnknownSize(header.data() + header.size() - 8);
  // Room for the SeekHead the end of the stream writes.
  records.headSeekRoomAt = header.size();
  header.resize(header.size() + kMkvSeekRoomBytes);
  WriteEbmlVoid(header.data() + records.headSeekRoomAt, kMkvSeekRoomBytes);
  records.headInfoAt += header.size();
  records.headTracksAt += header.size();
  header.insert(header.end(), kept.begin(), kept.end());
  header.resize(header.size() + kMkvSlotBytes);
  WriteEbmlVoid(header.data() + header.size() - kMkvSlotBytes, kMkvSlotBytes);
}
