/*
 * Walks a Matroska stream write by write and decides where each volume ends. Scan drives a small
 * state machine held in `walk`: HeadStep reads an element head, the Enter methods choose what
 * happens to its body, Peeked and EndElement act once the bytes are in, and CloseEnded leaves
 * finished containers. Its position must stay in step with the bytes the caller really writes, so
 * a cut or a held-back tail returns the walk to one of the snapshots taken at element heads. Along
 * the way the steps fill `records` and copy the elements that later volumes repeat. When the
 * structure breaks, LoseTrack switches to cutting by size until FindCluster finds a Cluster to
 * resume at.
 */
#include "pack/mkv_split.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The Segment's children a later volume's head copies.
bool IsHeadElementId(uint32_t id) {
  // SeekHead and Cues are not among them: they hold positions counted from the Segment's start,
  // which would be wrong in another volume.
  return id == kMkvInfoId || id == kMkvTracksId || id == kMkvChaptersId || id == kMkvTagsId ||
         id == kMkvAttachmentsId;
}

}  // namespace

// Several scalar members have no initialiser in the class, so Reset is what gives them their first
// values.
CMkvSplitter::CMkvSplitter() { Reset(); }

void CMkvSplitter::Reset() {
  walk = Walk{};
  // The snapshots must not keep positions of the previous stream, since a step may put the walk
  // back to any of them.
  elementSnap = clusterSnap = groupSnap = walk;
  videoTrack = 0;
  spacing.Reset();
  tracks.clear();
  // Matroska's default, 1000000 ns or 1 ms per unit, for an Info that names no scale.
  timestampScale = 1000000;
  clocks.clear();
  clusterBlocks.clear();
  timesBeforeCluster = MkvVolumeTimes{};
  tracksKnown = false;
  everLost = false;
  unfollowable = false;
  ebmlHeader.clear();
  kept.clear();
  keeping.clear();
  header.clear();
  patches.clear();
  pinned.clear();
  lastCut = 0;
  // kEbmlUnknownSize doubles as "no offset" here, so that offset 0 stays a usable position.
  lostAt = kEbmlUnknownSize;
  records = MkvRecords{};
  // Indexes `records.times`, so it returns to 0 together with the records.
  cutCount = 0;
  volumeCues = 0;
  keepingAt = 0;
  decidedAt = kEbmlUnknownSize;
  segmentSizeAt = 0;
  segmentSizeBytes = 0;
  segmentSizeKnown = false;
}

// Handles a write that goes back over earlier bytes, so the walk is neither consulted nor moved.
// `position` is a stream offset; the data is changed in place before it reaches the disk.
void CMkvSplitter::KeepPatchesIn(uint8_t *data, uint32_t length, uint64_t position) {
  const uint64_t end = position + length;
  // A Cluster size of unknown size filled in.
  std::vector<int64_t> &unsized = records.unsizedClusters;
  // The muxer is now supplying these sizes itself, so the Clusters whose size field starts in the
  // range leave the list of those still without one.
  std::erase_if(unsized, [&](int64_t at) { return static_cast<uint64_t>(at) >= position && static_cast<uint64_t>(at) < end; });
  for (const MkvPatch &patch : pinned) {
    // Only the overlap of patch and write is copied. With a write of 8 bytes at 100 and an 8-byte
    // patch at 104, `from` is 104 and `to` is 108: the patch's first 4 bytes go to data + 4.
    const uint64_t from = std::max<uint64_t>(position, static_cast<uint64_t>(patch.position));
    const uint64_t to = std::min<uint64_t>(end, static_cast<uint64_t>(patch.position) + patch.bytes.size());
    if (from >= to) continue;
    std::memcpy(data + (from - position), patch.bytes.data() + (from - static_cast<uint64_t>(patch.position)),
                static_cast<size_t>(to - from));
  }
}

std::vector<MkvPatch> CMkvSplitter::TakePatches() {
  // Swapping leaves `patches` empty, so no patch is handed over twice. `pinned` is a separate list
  // and stays for KeepPatchesIn.
  std::vector<MkvPatch> taken;
  taken.swap(patches);
  return taken;
}

bool CMkvSplitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room,
                        bool volumeEmpty) {
  const size_t size = *length;
  // `writeStart` is the walk's position on entry and stays fixed while the walk moves. It is the
  // offset of data[0] only if the previous call's bytes past `*length` are offered again first.
  const Limits limits{nearBoundary, flush, walk.pos, room, volumeEmpty};
  const uint64_t boundary = BoundaryOf(limits);
  scanSnap = walk;
  size_t at = 0;
  while (at < size) {
    Step step = Step::kGoOn;
    if (walk.body == Body::kHead) {
      step = HeadStep(data, size, &at, limits);
    } else {
      // `n` is the longest run that can be handled alike: up to the end of the write, of the body,
      // or of the bytes a peek still wants. A lost walk ignores `remaining`, which belongs to the
      // element it gave up on.
      size_t n = size - at;
      if (walk.body != Body::kLost && walk.remaining < n) n = static_cast<size_t>(walk.remaining);
      if (walk.body == Body::kPeek) n = std::min<size_t>(n, walk.want - walk.gatheredBytes);
      if (walk.body == Body::kLost) n = FindCluster(data, size, at) - at;
      if (nearBoundary && walk.pos + n > boundary) {
        // Bytes that cross the boundary inside an element: the volume ends
        // at the boundary.
        const size_t inside = static_cast<size_t>(boundary - walk.pos);
        if (walk.body == Body::kKeep) keeping.insert(keeping.end(), data + at, data + at + inside);
        walk.pos += inside;
        if (walk.body != Body::kLost) walk.remaining -= inside;
        if (walk.body == Body::kPeek) walk.body = Body::kSkip;
        step = CutBySize(limits);
      } else {
        if (walk.body == Body::kKeep) keeping.insert(keeping.end(), data + at, data + at + n);
        if (walk.body == Body::kPeek) {
          std::memcpy(walk.gathered.data() + walk.gatheredBytes, data + at, n);
          walk.gatheredBytes = static_cast<uint8_t>(walk.gatheredBytes + n);
        }
        at += n;
        walk.pos += n;
        if (walk.body == Body::kLost) {
          if (at < size) walk.body = Body::kHead;  // a Cluster id: picked up again
        } else {
          walk.remaining -= n;
          // Peeked has to run before the end-of-body test, because a short block can complete its
          // peek and its body on the same byte. Peeked then ends the element itself.
          if (walk.body == Body::kPeek && walk.gatheredBytes == walk.want) {
            step = Peeked(limits);
          } else if (walk.remaining == 0) {
            step = EndElement(limits);
          }
        }
      }
    }
    if (step == Step::kCut) {
      *length = lastCut;
      return true;
    }
    // The write is shortened as for a cut, but false tells the caller that no volume ends here.
    if (step == Step::kWait) {
      *length = lastCut;
      return false;
    }
  }
  // Near the boundary, an element whose first bytes decide a cut waits for
  // the rest of them, when more comes.
  // A Cluster whose first video block has not come yet waits whole, so
  // that it can still open the next volume.
  const bool deciding = walk.body == Body::kPeek || (walk.body == Body::kHead && walk.gatheredBytes != 0);
  // The whole write passes when the boundary is far, when no more data is coming, at the top
  // level, or when nothing is undecided.
  if (!nearBoundary || flush || walk.depth == 0 || !(deciding || walk.depth >= 2)) return false;
  if (walk.depth >= 2 && !walk.clusterVideoSeen && !walk.clusterContinued && walk.clusterStart >= limits.writeStart &&
      videoTrack != 0) {
    *length = static_cast<uint32_t>(walk.clusterStart - limits.writeStart);
    // The walk goes back along with the length, and the next write must begin with the held bytes.
    // With writeStart 1000 and a Cluster at 1600, 600 bytes pass and the walk stands at 1600
    // again.
    walk = clusterSnap;
  } else if (deciding && walk.start >= limits.writeStart) {
    *length = static_cast<uint32_t>(walk.start - limits.writeStart);
    // Possible only when the element began in this write; bytes from an earlier write have already
    // been let through.
    walk = elementSnap;
  }
  return false;
}

CMkvSplitter::Step CMkvSplitter::HeadStep(const uint8_t *data, size_t size, size_t *at, const Limits &limits) {
  // Only before an element's first byte, not halfway through a head. Ended containers close first,
  // so that the new element gets the right parent, and the snapshot is taken last so that it holds
  // that parent and `start`.
  if (walk.gatheredBytes == 0) {
    const Step closed = CloseEnded(limits);
    if (closed != Step::kGoOn || walk.body != Body::kHead) return closed;
    walk.start = walk.pos;
    elementSnap = walk;
  }
  const size_t had = walk.gatheredBytes;
  // This may copy body bytes that follow the head into `gathered`. They are not consumed: `*at`
  // moves only by what the head needed.
  const size_t n = std::min(kEbmlHeadLimit - had, size - *at);
  std::memcpy(walk.gathered.data() + had, data + *at, n);
  EbmlHead head;
  const EbmlRead read = ReadEbmlHead(walk.gathered.data(), had + n, &head);
  // A head that would cross the boundary: the volume ends before it, or,
  // when it began in an earlier write, at the boundary.
  const size_t consumed = read == EbmlRead::kElement ? head.HeadBytes() - had : n;
  const uint64_t boundary = BoundaryOf(limits);
  if (read != EbmlRead::kInvalid && limits.nearEnd && walk.pos + consumed > boundary) {
    const bool inCluster = walk.depth >= 2 && walk.open[walk.depth - 1].id == kMkvClusterId;
    // With `had` at 0 the whole head lies in this write and can move to the next volume. Otherwise
    // its first bytes are already out and only a cut by size is left.
    if (had == 0 && MayCutAt(walk.start, limits)) {
      if (videoTrack != 0) WarnOffKey();
      return CutAt(walk.start, elementSnap, inCluster, limits);
    }
    const size_t inside = static_cast<size_t>(boundary - walk.pos);
    walk.gatheredBytes = static_cast<uint8_t>(had + inside);
    *at += inside;
    walk.pos += inside;
    return CutBySize(limits);
  }
  switch (read) {
    case EbmlRead::kNeedMore:
      walk.gatheredBytes = static_cast<uint8_t>(had + n);
      *at += n;
      walk.pos += n;
      return Step::kGoOn;
    case EbmlRead::kInvalid:
      walk.gatheredBytes = 0;
      // `*at` is not advanced, so the search for a Cluster starts on these same bytes. `lostAt`
      // keeps FindCluster from settling on this offset again, which would loop without progress.
      lostAt = walk.pos;
      LoseTrack("bytes that are no EBML element");
      return Step::kGoOn;
    case EbmlRead::kElement: break;
  }
  const size_t taken = head.HeadBytes() - had;
  *at += taken;
  walk.pos += taken;
  walk.head = head;
  return Enter(limits);
}

// Expects `walk.pos` just past the head and `walk.start` on its first byte. The size is checked
// against the parent before anything else, so the steps below can rely on a child ending within a
// parent of known size.
CMkvSplitter::Step CMkvSplitter::Enter(const Limits &limits) {
  const EbmlHead &head = walk.head;
  // The raw head stays in `gathered` for an element the head copies.
  const size_t headBytes = head.HeadBytes();
  walk.gatheredBytes = 0;
  if (walk.depth != 0) {
    const uint64_t parentEnd = walk.open[walk.depth - 1].end;
    // The position is compared first so that the subtraction cannot wrap. With the parent ending
    // at 500 and the walk at 480, a size of 20 fits and 21 does not.
    if (parentEnd != kEbmlUnknownSize &&
        (walk.pos > parentEnd || head.UnknownSize() || head.size > parentEnd - walk.pos)) {
      LoseTrack("an element larger than the one it is in");
      return Step::kGoOn;
    }
  }
  const uint32_t parent = walk.depth == 0 ? 0 : walk.open[walk.depth - 1].id;
  // A head that reaches past the boundary opens the next volume.
  if (limits.nearEnd && walk.pos > BoundaryOf(limits) && (parent == kMkvSegmentId || parent == kMkvClusterId) &&
      MayCutAt(walk.start, limits)) {
    return CutAt(walk.start, elementSnap, parent == kMkvClusterId, limits);
  }
  if (parent == kMkvSegmentId) return EnterInSegment(limits);
  if (parent == kMkvClusterId) return EnterInCluster(limits);
  if (parent == kMkvBlockGroupId) {
    if (head.UnknownSize()) {
      LoseTrack("an element of unknown size in a BlockGroup");
      return Step::kGoOn;
    }
    walk.remaining = head.size;
    walk.body = Body::kSkip;
    // One ReferenceBlock is enough to make the group no key frame. It may come after the Block, so
    // the verdict waits until CloseEnded leaves the group.
    if (head.id == kMkvReferenceBlockId) walk.groupReferenced = true;
    if (head.id == kMkvBlockId) {
      walk.body = Body::kPeek;
      walk.want = static_cast<uint8_t>(std::min<uint64_t>(head.size, kMkvBlockHeadLimit));
    }
    return walk.remaining == 0 ? EndElement(limits) : Step::kGoOn;
  }
  // The top level: the EBML header, then the Segment.
  if (head.id == kEbmlHeaderId && !head.UnknownSize() && head.size <= kMkvHeadElementLimit && !walk.clustersBegun) {
    keeping.assign(walk.gathered.data(), walk.gathered.data() + headBytes);
    walk.remaining = head.size;
    walk.body = Body::kKeep;
    return walk.remaining == 0 ? EndElement(limits) : Step::kGoOn;
  }
  if (head.id == kMkvSegmentId) {
    if (!walk.clustersBegun) {
      // The size field lies right behind the id. It is noted only before the first Cluster, so a
      // Segment met later does not replace it.
      segmentSizeAt = walk.start + head.idBytes;
      segmentSizeBytes = head.sizeBytes;
      segmentSizeKnown = !head.UnknownSize();
      records.segmentSizeAt = static_cast<int64_t>(segmentSizeAt);
      records.segmentSizeBytes = segmentSizeBytes;
    }
    walk.open[0] = {kMkvSegmentId, head.UnknownSize() ? kEbmlUnknownSize : walk.pos + head.size};
    walk.depth = 1;
    return Step::kGoOn;
  }
  LoseTrack("no EBML header and Segment");
  return Step::kGoOn;
}

CMkvSplitter::Step CMkvSplitter::EnterInSegment(const Limits &limits) {
  const EbmlHead &head = walk.head;
  records.lastTopLevel = {static_cast<int64_t>(walk.start), head.UnknownSize() ? 0 : head.HeadBytes() + head.size};
  if (head.id == kEbmlHeaderId) {
    LoseTrack("a second EBML header");
    return Step::kGoOn;
  }
  if (head.id == kMkvClusterId) {
    if (!walk.clustersBegun) {
      // Set before BuildHeader, so the later volumes' head is built once, from the elements that
      // came before this Cluster.
      walk.clustersBegun = true;
      BuildHeader();
      if (!tracksKnown) {
        // Must be set before LoseTrack, which words its messages by it, and it makes FindCluster
        // stop searching for good.
        unfollowable = true;
        LoseTrack("no Tracks before the first Cluster");
        return Step::kGoOn;
      }
    }
    // Without video every Cluster is a split point, the last that fits
    // taken; with video any Cluster is one only once the room runs out.
    const int64_t left = RoomAfter(walk.start, limits);
    const bool anyCluster = videoTrack == 0
                                ? SplitWantedInWrite() || spacing.IsLastThatFits(left)
                                : left < spacing.FallbackRoom(kMkvAnyClusterRoom, kMkvAnyClusterRoom);
    // The next volume meets this same Cluster as its first element. MayCutAt then refuses, since
    // the volume is still empty, and the walk goes on instead of cutting here again.
    if (limits.nearEnd && anyCluster && MayCutAt(walk.start, limits)) {
      if (videoTrack != 0) WarnOffKey();
      return CutAt(walk.start, elementSnap, false, limits);
    }
    if (videoTrack == 0) spacing.Note(static_cast<int64_t>(walk.start));
    // Taken while the snapshot still stands before the Cluster's head. Going back to it walks the
    // whole Cluster again, and the lines below then set its state afresh.
    clusterSnap = elementSnap;
    // The blocks before this Cluster stay the volume's.
    KeepTimesBefore(walk.start);
    timesBeforeCluster = records.times[cutCount];
    clusterBlocks.clear();
    // The offset of the size field, not of the Cluster: 5004 for a 4-byte id at 5000.
    // KeepPatchesIn matches on this offset.
    if (head.UnknownSize()) records.unsizedClusters.push_back(static_cast<int64_t>(walk.start + head.idBytes));
    MkvOpenCluster &open = records.lastCluster;
    open = MkvOpenCluster{};
    open.start = static_cast<int64_t>(walk.start);
    open.idBytes = head.idBytes;
    open.sizeBytes = head.sizeBytes;
    open.end = head.UnknownSize() ? -1 : static_cast<int64_t>(walk.pos + head.size);
    walk.open[1] = {kMkvClusterId, head.UnknownSize() ? kEbmlUnknownSize : walk.pos + head.size};
    walk.depth = 2;
    walk.clusterStart = walk.start;
    walk.clusterHead = head;
    walk.clusterContinued = false;
    walk.clusterTimestamp = 0;
    walk.clusterVideoSeen = false;
    walk.clusterCrcAt = kEbmlUnknownSize;
    walk.clusterCued = false;
    return Step::kGoOn;
  }
  if (head.UnknownSize()) {
    LoseTrack("an element of unknown size in the Segment");
    return Step::kGoOn;
  }
  if (limits.nearEnd && MustCutBefore(limits)) return CutAt(walk.start, elementSnap, false, limits);
  walk.remaining = head.size;
  walk.body = Body::kSkip;
  const MkvSpan span{static_cast<int64_t>(walk.start), head.HeadBytes() + head.size};
  if (head.id == kMkvCuesId) records.muxerCues.push_back(span);
  if (!walk.clustersBegun) {
    MkvSpan &room = records.seekRoom;
    if (head.id == kMkvSeekHeadId && room.at < 0) room = span;
    // Only a Void that directly follows extends the room. A SeekHead at 60 of 40 bytes and a Void
    // at 100 of 30 give 70 bytes at 60; a gap between them leaves it at 40.
    if (head.id == kEbmlVoidId && room.at >= 0 && static_cast<uint64_t>(span.at - room.at) == room.bytes) {
      room.bytes += span.bytes;
    }
    if (head.id == kMkvInfoId) records.info = span;
    if (head.id == kMkvTracksId) records.tracks = span;
  }
  // A larger element is still followed and skipped; it is only missing from the later volumes'
  // head.
  if (IsHeadElementId(head.id) && !walk.clustersBegun && head.size <= kMkvHeadElementLimit) {
    keeping.assign(walk.gathered.data(), walk.gathered.data() + head.HeadBytes());
    keepingAt = static_cast<int64_t>(walk.start);
    walk.body = Body::kKeep;
  }
  return walk.remaining == 0 ? EndElement(limits) : Step::kGoOn;
}

CMkvSplitter::Step CMkvSplitter::EnterInCluster(const Limits &limits) {
  const EbmlHead &head = walk.head;
  if (IsMkvTopLevelId(head.id)) {
    // With a known size the Cluster has to reach its end first, so a top-level id here means the
    // structure is broken.
    if (walk.open[1].end != kEbmlUnknownSize) {
      LoseTrack("a top-level element inside a Cluster");
      return Step::kGoOn;
    }
    // The end of a Cluster of unknown size.
    walk.depth = 1;
    // A negative second value marks a continuation whose end is still open; it ends where this
    // element starts.
    if (walk.clusterContinued && !records.continuations.empty() && records.continuations.back().second < 0) {
      records.continuations.back().second = static_cast<int64_t>(walk.start);
    }
    // The head already read is judged again as a child of the Segment; no bytes are read twice.
    return EnterInSegment(limits);
  }
  if (head.UnknownSize()) {
    LoseTrack("an element of unknown size in a Cluster");
    return Step::kGoOn;
  }
  if (limits.nearEnd && MustCutBefore(limits)) return CutAt(walk.start, elementSnap, true, limits);
  records.lastCluster.children.emplace_back(static_cast<int64_t>(walk.start), static_cast<int64_t>(walk.pos + head.size));
  walk.remaining = head.size;
  walk.body = Body::kSkip;
  switch (head.id) {
    case kMkvTimestampId:
      // A Timestamp longer than the 8 bytes of a 64-bit value is skipped, and the Cluster's time
      // stays 0.
      if (head.size <= 8) {
        walk.body = Body::kPeek;
        walk.want = static_cast<uint8_t>(head.size);
      }
      break;
    case kMkvSimpleBlockId:
      walk.body = Body::kPeek;
      walk.want = static_cast<uint8_t>(std::min<uint64_t>(head.size, kMkvBlockHeadLimit));
      break;
    case kEbmlCrc32Id:
      // Counts only as the first child, directly behind the Cluster's head: at 5012 for a 12-byte
      // head at 5000.
      if (walk.start == walk.clusterStart + walk.clusterHead.HeadBytes()) {
        walk.clusterCrcAt = walk.start;
        walk.clusterCrcBytes = static_cast<uint8_t>(std::min<uint64_t>(head.HeadBytes() + head.size, 255));
      }
      break;
    case kMkvBlockGroupId:
      // Saved before the depth changes, so a cut at this group resumes in front of its head,
      // although the decision falls only at its end.
      groupSnap = elementSnap;
      walk.open[2] = {kMkvBlockGroupId, walk.pos + head.size};
      walk.depth = 3;
      // The group's children are read as elements of their own, so its body is not skipped as a
      // whole.
      walk.body = Body::kHead;
      walk.groupStart = walk.start;
      walk.groupTrack = 0;
      walk.groupReferenced = false;
      // Remembered now, because the decision comes at the group's end and needs to know what
      // preceded the group in its Cluster.
      walk.groupFirstVideo = !walk.clusterVideoSeen;
      return Step::kGoOn;
    default: break;
  }
  if (walk.body == Body::kPeek && walk.want == 0) walk.body = Body::kSkip;
  return walk.remaining == 0 ? EndElement(limits) : Step::kGoOn;
}

// Runs once `want` bytes are gathered; what is left of the body is skipped. A block head that
// cannot be read changes nothing, and the block passes as plain data.
CMkvSplitter::Step CMkvSplitter::Peeked(const Limits &limits) {
  const uint8_t *body = walk.gathered.data();
  const size_t bytes = walk.gatheredBytes;
  walk.gatheredBytes = 0;
  walk.body = Body::kSkip;
  Step step = Step::kGoOn;
  MkvBlockHead block;
  if (walk.head.id == kMkvTimestampId) {
    walk.clusterTimestamp = ReadEbmlUnsigned(body, bytes);
  } else if (walk.head.id == kMkvBlockId) {
    if (ReadMkvBlockHead(body, bytes, &block)) {
      // Only stored: the group's track and time are used when CloseEnded leaves it. A track of 0
      // means no readable Block was found.
      walk.groupTrack = block.track;
      walk.groupTime = block.timestamp;
    }
  } else if (ReadMkvBlockHead(body, bytes, &block)) {
    // A block's time is signed and relative to its Cluster: 12000 with -40 gives 11960. The
    // Cluster's Timestamp therefore has to come before its blocks.
    NoteBlock(block.track, static_cast<int64_t>(walk.clusterTimestamp) + block.timestamp, block.Key(), walk.start);
    if (SplitsAt(block.track)) {
      // Read before the flag is set. Frames that are no key frames set it too, so a key frame
      // behind one no longer counts as the first of its Cluster.
      const bool first = !walk.clusterVideoSeen;
      walk.clusterVideoSeen = true;
      if (block.Key()) step = KeyFrame(walk.start, elementSnap, first, limits);
    }
  }
  if (step != Step::kGoOn) return step;
  return walk.remaining == 0 ? EndElement(limits) : Step::kGoOn;
}

CMkvSplitter::Step CMkvSplitter::EndElement(const Limits &limits) {
  // The copy has to be stored before the body state is overwritten, as that state is the only sign
  // that one was being made.
  if (walk.body == Body::kKeep) KeepHeadElement();
  walk.body = Body::kHead;
  walk.gatheredBytes = 0;
  return CloseEnded(limits);
}

CMkvSplitter::Step CMkvSplitter::CloseEnded(const Limits &limits) {
  // A loop, because several containers can end on one byte: a BlockGroup and its Cluster both
  // ending at 9000 take the depth from 3 to 1. A container of unknown size stops it, having no end
  // to compare with.
  while (walk.depth != 0 && walk.open[walk.depth - 1].end != kEbmlUnknownSize &&
         walk.pos >= walk.open[walk.depth - 1].end) {
    const uint32_t closing = walk.open[walk.depth - 1].id;
    --walk.depth;
    if (closing == kMkvBlockGroupId && walk.groupTrack != 0) {
      NoteBlock(walk.groupTrack, static_cast<int64_t>(walk.clusterTimestamp) + walk.groupTime, !walk.groupReferenced,
                walk.groupStart);
    }
    if (closing != kMkvBlockGroupId || walk.groupTrack == 0 || !SplitsAt(walk.groupTrack)) continue;
    const bool first = walk.groupFirstVideo;
    walk.clusterVideoSeen = true;
    if (!walk.groupReferenced) {
      const Step step = KeyFrame(walk.groupStart, groupSnap, first, limits);
      // A step other than kGoOn has to reach Scan at once, which then lowers the length of the
      // write.
      if (step != Step::kGoOn) return step;
    }
  }
  return Step::kGoOn;
}

void CMkvSplitter::WarnOffKey() {
  Warn(SplitWarningKind::kOffKeyStart, static_cast<int64_t>(walk.start),
       "the volume may begin off a key frame: no key frame fitted");
}

// `unfollowable` must already have its final value. The open containers are left as they are;
// FindCluster replaces them when the walk resumes.
void CMkvSplitter::LoseTrack(const char *why) {
  char text[160];
  std::snprintf(text, sizeof text, "CMkvSplitter: %s: the stream is cut by size until the next Cluster, from offset",
                why);
  if (unfollowable) {
    std::snprintf(text, sizeof text, "CMkvSplitter: %s: the stream is cut by size, from offset", why);
  }
  TraceValue(text, walk.pos);
  std::snprintf(text, sizeof text, "the Matroska input cannot be followed (%s); it is cut by size %s", why,
                unfollowable ? "from here on" : "until the next Cluster");
  Warn(SplitWarningKind::kUnfollowable, static_cast<int64_t>(walk.pos), text);
  everLost = true;
  walk.body = Body::kLost;
  walk.gatheredBytes = 0;
}

size_t CMkvSplitter::FindCluster(const uint8_t *data, size_t size, size_t from) {
  // Without Tracks no Cluster can be judged, so the rest of every write passes as lost bytes.
  if (unfollowable) return size;
  static const uint8_t kId[4] = {0x1F, 0x43, 0xB6, 0x75};
  // Holds only while `from` is the index of the byte at `walk.pos`, as in Scan's call.
  const uint64_t offset = walk.pos - from;  // the stream offset of data[0]
  const uint8_t *found = std::search(data + from, data + size, kId, kId + 4);
  // Not the bytes just found to be no element.
  if (found != data + size && offset + static_cast<uint64_t>(found - data) == lostAt) {
    found = std::search(found + 1, data + size, kId, kId + 4);
  }
  if (found == data + size) return size;
  // Picked up at a Cluster of a Segment whose end is no longer known.
  walk.open[0] = {kMkvSegmentId, kEbmlUnknownSize};
  walk.depth = 1;
  return static_cast<size_t>(found - data);
}
