/*
 * Finishes Matroska volumes in place after a recording that did not end properly. Walk reads a
 * volume from its Segment head onward and gathers in VolumeFacts the offsets, block times and cue
 * points, with WalkCluster doing the inside of each Cluster. MendVolume then closes the file, cuts
 * it back to its last whole element, reopens it and patches it from those facts. The patches keep
 * the length of what they replace, so no media moves; new bytes go only at the end, as Cues.
 * RepairMkvSet runs this over the set and stops at the first volume that fails.
 */
#include "cli/mkv_repair.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/command_line.h"
#include "media/ebml_blocks.h"
#include "media/ebml_element.h"
#include "pack/mkv_finish.h"
#include "pack/mkv_split.h"
#include "pack/mkv_volume_info.h"

namespace {

namespace fs = std::filesystem;

// Ids that cannot be a child of a Cluster, so meeting one ends a Cluster of unknown size. Void is
// left out because it may stand inside a Cluster.
bool IsTopLevel(uint32_t id) {
  return id == kMkvClusterId || id == kMkvCuesId || id == kMkvTagsId || id == kMkvSeekHeadId || id == kMkvInfoId ||
         id == kMkvTracksId || id == kMkvChaptersId || id == kMkvAttachmentsId || id == kEbmlHeaderId;
}

// One volume's file, read and patched in place.
class CVolumeFile {
 public:
  // Opening for both reading and writing does not create a missing file; a file that cannot be
  // opened has size -1.
  explicit CVolumeFile(const std::string &name) : file(name, std::ios::in | std::ios::out | std::ios::binary) {
    file.seekg(0, std::ios::end);
    size = file.good() ? static_cast<int64_t>(file.tellg()) : -1;
  }
  int64_t Size() const { return size; }
  // Gives fewer bytes than asked near the end of the file and none outside it. The clear is needed
  // because a read that met the end leaves the stream failed, and the next seek would fail with
  // it.
  std::vector<uint8_t> Read(int64_t at, size_t length) {
    std::vector<uint8_t> bytes(length);
    if (at < 0 || at >= size) return {};
    file.clear();
    file.seekg(at);
    file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
  }
  bool Head(int64_t at, EbmlHead *head) {
    const std::vector<uint8_t> bytes = Read(at, kEbmlHeadLimit);
    return ReadEbmlHead(bytes.data(), bytes.size(), head) == EbmlRead::kElement;
  }
  bool Write(int64_t at, const std::vector<uint8_t> &bytes) {
    file.clear();
    file.seekp(at);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed here so that a failed write shows in the result of this call. The size then grows
    // with an append, which MendVolume relies on after writing the Cues.
    file.flush();
    if (at + static_cast<int64_t>(bytes.size()) > size) size = at + static_cast<int64_t>(bytes.size());
    return file.good();
  }

 private:
  std::fstream file;
  int64_t size;
};

// What a walk of one volume found.
struct VolumeFacts {
  // Stays -1 when no Segment was found, which MendVolume takes as nothing to mend.
  int64_t segmentSizeAt = -1;
  uint8_t segmentSizeBytes = 0;
  int64_t segmentData = 0;
  bool segmentKnown = false;
  uint64_t segmentSize = 0;
  // The unbroken run of SeekHead and Void elements that opens the Segment; a new SeekHead, or a
  // longer Info, can use this space.
  MkvSpan seekRoom;
  int64_t info = -1;
  int64_t tracks = -1;
  bool hasCues = false;
  // Once set, the Segment's size field is left as it stands.
  bool unsizedCluster = false;
  uint64_t videoTrack = 0;
  MkvSpan infoSpan;
  std::vector<MkvSpan> tags;
  uint64_t timestampScale = 1000000;
  std::vector<MkvTrack> trackEntries;
  MkvVolumeTimes times;
  std::vector<std::pair<uint64_t, int64_t>> lastTimes;  // per track: its last block's time
  std::vector<std::pair<uint64_t, int64_t>> gaps;       // per track: its smallest step forward
  std::vector<MkvCuePoint> cues;
  // Everything from here on is cut off before the patching starts.
  int64_t whole = 0;          // where the whole elements end
  int64_t shortCluster = -1;  // a Cluster cut short: its first byte
  EbmlHead shortClusterHead;

  // A block of `track` at `time`: the volume's times widen to its frame's
  // end (its track's DefaultDuration, else the smallest step forward
  // between the track's blocks), as the splitter notes them.
  void NoteBlock(uint64_t track, int64_t time) {
    int64_t frame = 0;
    bool declared = false;
    for (const MkvTrack &entry : trackEntries) {
      if (entry.number != track) continue;
      declared = true;
      // DefaultDuration is in nanoseconds, the scale in nanoseconds per tick: 40000000 / 1000000
      // makes a frame of 40 ticks.
      frame = static_cast<int64_t>(entry.defaultDuration / timestampScale);
    }
    // Only the tracks Tracks declares (a block may name any number).
    if (!declared) {
      times.Widen(time, time);
      return;
    }
    auto find = [track](std::vector<std::pair<uint64_t, int64_t>> &list) -> int64_t * {
      for (auto &[number, value] : list) {
        if (number == track) return &value;
      }
      return nullptr;
    };
    int64_t *last = find(lastTimes);
    if (last == nullptr) {
      lastTimes.emplace_back(track, time);
      gaps.emplace_back(track, 0);
      last = find(lastTimes);
    }
    int64_t *gap = find(gaps);
    // Steps backward are passed over, as frames may be stored out of display order. Blocks at 0,
    // 21, 43 and 64 leave a gap of 21, so the last one widens the times to 85.
    if (time > *last && (*gap == 0 || time - *last < *gap)) *gap = time - *last;
    *last = time;
    times.Widen(time, time + (frame != 0 ? frame : *gap));
  }
};

// Walks a Cluster's children: its cue point and, when the file ends inside
// it, where its last whole child ends. Answers where the Cluster ends.
int64_t WalkCluster(CVolumeFile &file, int64_t at, const EbmlHead &cluster, VolumeFacts &facts) {
  // An unknown size counts as endless, so the file's size is then the limit; the child ids decide
  // where such a Cluster really ends.
  const int64_t declared =
      cluster.UnknownSize() ? INT64_MAX : at + static_cast<int64_t>(cluster.HeadBytes() + cluster.size);
  const int64_t end = declared < file.Size() ? declared : file.Size();
  int64_t pos = at + static_cast<int64_t>(cluster.HeadBytes());
  uint64_t timestamp = 0;
  bool first = true;
  EbmlHead head;
  while (pos < end) {
    if (!file.Head(pos, &head) || (cluster.UnknownSize() && IsTopLevel(head.id)) || head.UnknownSize()) break;
    const int64_t childEnd = pos + static_cast<int64_t>(head.HeadBytes() + head.size);
    if (childEnd > end) break;
    const int64_t body = pos + static_cast<int64_t>(head.HeadBytes());
    if (head.id == kMkvTimestampId && head.size <= 8) {
      const std::vector<uint8_t> bytes = file.Read(body, static_cast<size_t>(head.size));
      timestamp = ReadEbmlUnsigned(bytes.data(), bytes.size());
    }
    MkvBlockHead block;
    const std::vector<uint8_t> blockBytes =
        head.id == kMkvSimpleBlockId ? file.Read(body, kMkvBlockHeadLimit) : std::vector<uint8_t>();
    const bool read = !blockBytes.empty() && ReadMkvBlockHead(blockBytes.data(), blockBytes.size(), &block);
    // Block times are relative to the Cluster's: 40 in a Cluster at 5000 is 5040.
    if (read) facts.NoteBlock(block.track, static_cast<int64_t>(timestamp) + block.timestamp);
    if (head.id == kMkvBlockGroupId) {
      // Its Block's head.
      EbmlHead inner;
      const int64_t groupEnd = childEnd;
      // This `at` hides the Cluster's own offset, which the cue point below still needs.
      for (int64_t at = body; at < groupEnd && file.Head(at, &inner) && !inner.UnknownSize();
           at += static_cast<int64_t>(inner.HeadBytes() + inner.size)) {
        if (inner.id != kMkvBlockId) continue;
        const std::vector<uint8_t> bytes = file.Read(at + static_cast<int64_t>(inner.HeadBytes()), kMkvBlockHeadLimit);
        MkvBlockHead grouped;
        if (ReadMkvBlockHead(bytes.data(), bytes.size(), &grouped)) {
          facts.NoteBlock(grouped.track, static_cast<int64_t>(timestamp) + grouped.timestamp);
        }
        break;
      }
    }
    if (first && read) {
      // The Cluster's first block: a cue point when it is the video's key
      // frame (any block for audio alone).
      const bool video = facts.videoTrack != 0;
      if ((video && block.track == facts.videoTrack && block.Key()) || !video) {
        MkvCuePoint point;
        // Cue positions count from the Segment's first data byte: a Cluster at 5000 with data from
        // 52 is stored as 4948.
        point.cluster = at - facts.segmentData;
        point.time = static_cast<uint64_t>(static_cast<int64_t>(timestamp) + block.timestamp);
        point.track = block.track;
        facts.cues.push_back(point);
      }
      // Blocks of other tracks before the video's first one do not use up the chance. A first
      // video block that is no key frame does, and the Cluster gets no cue point.
      if (!video || block.track == facts.videoTrack) first = false;
    }
    pos = childEnd;
  }
  // For a Cluster declared to end at 9000 in a file of 8000 bytes, whose last whole child ends at
  // 7600, the volume is cut at 7600 and the Cluster's size rewritten to match.
  if (pos < declared && declared != INT64_MAX) {
    facts.shortCluster = at;
    facts.shortClusterHead = cluster;
  }
  facts.whole = pos;
  return pos;
}

VolumeFacts Walk(CVolumeFile &file) {
  VolumeFacts facts;
  EbmlHead head;
  if (!file.Head(0, &head) || head.id != kEbmlHeaderId || head.UnknownSize()) return facts;
  int64_t pos = static_cast<int64_t>(head.HeadBytes() + head.size);
  if (!file.Head(pos, &head) || head.id != kMkvSegmentId) return facts;
  facts.segmentSizeAt = pos + head.idBytes;
  facts.segmentSizeBytes = head.sizeBytes;
  facts.segmentKnown = !head.UnknownSize();
  facts.segmentSize = head.size;
  pos += static_cast<int64_t>(head.HeadBytes());
  facts.segmentData = pos;
  facts.whole = pos;
  bool opening = true;  // the SeekHead and Voids right after the Segment head
  while (pos < file.Size() && file.Head(pos, &head)) {
    if (head.id == kMkvClusterId) {
      opening = false;
      if (head.UnknownSize()) facts.unsizedCluster = true;
      pos = WalkCluster(file, pos, head, facts);
      if (facts.shortCluster >= 0) return facts;
      continue;
    }
    if (head.UnknownSize()) return facts;
    const int64_t end = pos + static_cast<int64_t>(head.HeadBytes() + head.size);
    // An element that runs past the end leaves `whole` at its first byte, so it is cut away
    // entirely.
    if (end > file.Size()) return facts;
    const MkvSpan span{pos, head.HeadBytes() + head.size};
    if (opening && (head.id == kMkvSeekHeadId || head.id == kEbmlVoidId) &&
        (facts.seekRoom.at < 0 || facts.seekRoom.at + static_cast<int64_t>(facts.seekRoom.bytes) == pos)) {
      if (facts.seekRoom.at < 0) facts.seekRoom = span;
      else facts.seekRoom.bytes += span.bytes;
    } else {
      opening = false;
    }
    // Info and Tags are read whole, as the splitter copies them.
    const bool small = span.bytes <= kMkvHeadElementLimit;
    if (head.id == kMkvInfoId) {
      // Noted even for an Info too large to read, so the SeekHead can still point at it; without
      // infoSpan it gets no Duration.
      facts.info = pos;
      if (small) {
        facts.infoSpan = span;
        facts.timestampScale = TimestampScaleOf(file.Read(pos, static_cast<size_t>(span.bytes)));
      }
    }
    if (head.id == kMkvTagsId && small) facts.tags.push_back(span);
    if (head.id == kMkvCuesId) facts.hasCues = true;
    if (head.id == kMkvTracksId) {
      facts.tracks = pos;
      const std::vector<uint8_t> body = file.Read(pos + static_cast<int64_t>(head.HeadBytes()), static_cast<size_t>(head.size));
      facts.trackEntries = ReadMkvTracks(body.data(), body.size());
      for (const MkvTrack &track : facts.trackEntries) {
        if (track.type == kMkvTrackVideo && facts.videoTrack == 0) facts.videoTrack = track.number;
      }
    }
    pos = end;
    facts.whole = pos;
  }
  return facts;
}

// Mends one volume (`severalVolumes`: of a set of more than one); false
// when it could not be written.
bool MendVolume(const std::string &name, bool severalVolumes, bool *changed) {
  *changed = false;
  VolumeFacts facts;
  int64_t size = 0;
  {
    // The inner scope closes the file before it is resized by name below.
    CVolumeFile file(name);
    if (file.Size() < 0) return false;
    size = file.Size();
    facts = Walk(file);
  }
  if (facts.segmentSizeAt < 0) return true;  // no Segment: nothing to mend
  // Finished means that the Segment's declared end is exactly the file's end and that Cues exist.
  const bool sized = facts.segmentKnown && facts.segmentData + static_cast<int64_t>(facts.segmentSize) == size;
  if (sized && facts.hasCues) return true;   // finished already
  *changed = true;
  std::error_code error;
  if (facts.whole < size) fs::resize_file(name, static_cast<uintmax_t>(facts.whole), error);
  if (error) return false;
  CVolumeFile file(name);
  bool ok = true;
  if (facts.shortCluster >= 0 && !facts.shortClusterHead.UnknownSize()) {
    std::vector<uint8_t> field(facts.shortClusterHead.sizeBytes);
    const int64_t body = facts.whole - facts.shortCluster - static_cast<int64_t>(facts.shortClusterHead.HeadBytes());
    // The field keeps its width so the children stay where they are; the new size is below the
    // declared one, so it fits.
    if (WriteEbmlSize(field.data(), static_cast<uint64_t>(body), field.size())) {
      ok = file.Write(facts.shortCluster + facts.shortClusterHead.idBytes, field) && ok;
    }
  }
  int64_t end = facts.whole;
  // Its own Duration, in its Info's Duration or room for one, or in an Info
  // grown into the SeekHead's room right before it.
  std::vector<uint8_t> info;
  size_t grown = 0;
  if (facts.infoSpan.at >= 0 && facts.times.any) {
    // In timestamp ticks, from the first block to the end of the last frame: 5000 to 65040 gives
    // 60040.
    const double duration = static_cast<double>(facts.times.end - facts.times.first);
    const std::vector<uint8_t> muxer = file.Read(facts.info, static_cast<size_t>(facts.infoSpan.bytes));
    info = muxer;
    if (!SetInfoDuration(info, duration)) {
      info = InfoWithDurationRoom(muxer);
      const bool before = facts.seekRoom.at >= 0 &&
                          facts.seekRoom.at + static_cast<int64_t>(facts.seekRoom.bytes) == facts.info;
      if (!before || info.empty() || !SetInfoDuration(info, duration)) info.clear();
      // An Info grown from 80 to 91 bytes must start 11 bytes earlier, as its end has to stay
      // where it is.
      grown = info.empty() ? 0 : info.size() - muxer.size();
    }
  }
  bool cued = false;
  if (!facts.hasCues && !facts.cues.empty()) {
    ok = file.Write(end, CMkvFinisher::CuesElement(facts.cues)) && ok;
    cued = true;
  }
  // Positions are relative to the Segment's data. The Info's offset is a parameter because it may
  // move, and `end` is still the start of the Cues when this is called.
  const auto entries = [&](int64_t infoAt) {
    std::vector<std::pair<uint32_t, uint64_t>> list;
    if (infoAt >= 0) list.emplace_back(kMkvInfoId, infoAt - facts.segmentData);
    if (facts.tracks >= 0) list.emplace_back(kMkvTracksId, facts.tracks - facts.segmentData);
    if (cued) list.emplace_back(kMkvCuesId, end - facts.segmentData);
    return list;
  };
  int64_t infoAt = facts.info;
  if (facts.seekRoom.at >= 0) {
    const size_t room = static_cast<size_t>(facts.seekRoom.bytes);
    std::vector<uint8_t> seekHead;
    if (grown != 0 && grown < room) {
      // The smaller room is tried first: 200 bytes less 11 leave 189. Only if a SeekHead fits
      // there does the Info move; otherwise the SeekHead takes the full room and the Info stays.
      seekHead = CMkvFinisher::SeekHeadIn(entries(infoAt - static_cast<int64_t>(grown)), room - grown);
      if (!seekHead.empty()) infoAt -= static_cast<int64_t>(grown);
    }
    if (seekHead.empty()) seekHead = CMkvFinisher::SeekHeadIn(entries(infoAt), room);
    if (!seekHead.empty()) ok = file.Write(facts.seekRoom.at, seekHead) && ok;
  }
  // A grown Info that could not move is not written, because at its old place it would run over
  // the element after it.
  if (!info.empty() && (grown == 0 || infoAt != facts.info)) ok = file.Write(infoAt, info) && ok;
  // The whole stream's DURATION tags say nothing true of a volume.
  for (const MkvSpan &span : severalVolumes ? facts.tags : std::vector<MkvSpan>()) {
    std::vector<uint8_t> tags = file.Read(span.at, static_cast<size_t>(span.bytes));
    if (VoidDurationTags(tags)) ok = file.Write(span.at, tags) && ok;
  }
  // Moved past the Cues only now, after the SeekHead has used `end` as their position; the
  // Segment's size has to include them.
  if (cued) end = file.Size();
  std::vector<uint8_t> field(facts.segmentSizeBytes);
  if (!facts.unsizedCluster &&
      WriteEbmlSize(field.data(), static_cast<uint64_t>(end - facts.segmentData), field.size())) {
    ok = file.Write(facts.segmentSizeAt, field) && ok;
  }
  return ok;
}

}  // namespace

// `volumes` must hold at least one entry, as the message for an unchanged set names the first.
// After a failure the volumes already mended stay mended.
int RepairMkvSet(const std::vector<VolumeEntry> &volumes, FILE *err) {
  size_t mended = 0;
  for (const VolumeEntry &volume : volumes) {
    bool changed = false;
    if (!MendVolume(volume.file, volumes.size() > 1, &changed)) {
      std::fprintf(err, "tavwrite: cannot mend %s\n", volume.file.c_str());
      return kExitFailure;
    }
    if (changed) ++mended;
  }
  if (mended == 0) {
    std::fprintf(err, "tavwrite: %s is finished already; nothing was changed\n", volumes.front().file.c_str());
  } else {
    std::fprintf(err, "tavwrite: %zu of %zu volumes mended in place\n", mended, volumes.size());
  }
  return kExitSuccess;
}
