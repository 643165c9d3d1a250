// What the Matroska splitter keeps of the stream: the head every later
// volume begins with, and the notes the end of the stream finishes the
// volumes from.
#include "pack/mkv_split.h"

void CMkvSplitter::KeepHeadElement() {
  if (walk.depth == 0) {
    ebmlHeader = keeping;
  } else {
    if (walk.head.id == kMkvTracksId) {
      const std::vector<MkvTrack> tracks =
          ReadMkvTracks(keeping.data() + walk.head.HeadBytes(), keeping.size() - walk.head.HeadBytes());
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
    }
    if (walk.head.id == kMkvTracksId) records.headTracksAt = kept.size();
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

void CMkvSplitter::NoteBlock(uint64_t track, int64_t time, bool key, uint64_t at) {
  if (records.times.size() <= cutCount) records.times.resize(cutCount + 1);
  MkvVolumeTimes &times = records.times[cutCount];
  if (!times.any || time < times.first) times.first = time;
  if (!times.any || time > times.last) times.last = time;
  times.any = true;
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
