// Where a Matroska volume ends: the cuts at key frames, at Clusters and by
// size, the patches they ask for, and the head slot of the next volume.
#include <cstring>

#include "pack/mkv_split.h"

CMkvSplitter::Step CMkvSplitter::KeyFrame(uint64_t blockStart, const Walk &atBlock, bool first,
                                          const Limits &limits) {
  // The split point the key frame gives: its Cluster when it opens one,
  // else the block itself. Near the boundary it is taken only when the next
  // is not expected to fit; one not taken is noted (a point taken is noted
  // when the next volume walks it again).
  const bool opens = first && !walk.clusterContinued;
  const uint64_t point = opens ? walk.clusterStart : blockStart;
  const Step step = limits.nearEnd && (SplitWantedInWrite() || spacing.IsLastThatFits(RoomAfter(point, limits)))
                        ? CutAtKeyFrame(blockStart, atBlock, opens, limits)
                        : Step::kGoOn;
  if (step == Step::kGoOn) spacing.Note(static_cast<int64_t>(point));
  return step;
}

CMkvSplitter::Step CMkvSplitter::CutAtKeyFrame(uint64_t blockStart, const Walk &atBlock, bool opens,
                                               const Limits &limits) {
  if (opens && MayCutAt(walk.clusterStart, limits)) {
    return CutAt(walk.clusterStart, clusterSnap, false, limits);
  }
  if (MayCutAt(blockStart, limits)) return CutAt(blockStart, atBlock, true, limits);
  // The block's first bytes came in the write before: carried over.
  if (blockStart == decidedAt || !MayCutAt(limits.writeStart, limits)) return Step::kGoOn;
  const std::vector<uint8_t> carried = CarriedBytes(scanSnap, limits);
  if (carried.empty()) return Step::kGoOn;
  decidedAt = blockStart;
  return CutAt(limits.writeStart, scanSnap, true, limits, carried);
}

std::vector<uint8_t> CMkvSplitter::CarriedBytes(const Walk &atScanStart, const Limits &limits) const {
  std::vector<uint8_t> bytes;
  if (atScanStart.depth < 2 || atScanStart.start >= limits.writeStart) return bytes;
  if (atScanStart.body == Body::kHead) {
    bytes.assign(atScanStart.gathered.begin(), atScanStart.gathered.begin() + atScanStart.gatheredBytes);
  } else if (atScanStart.body == Body::kPeek) {
    AppendEbmlId(bytes, atScanStart.head.id);
    bytes.resize(bytes.size() + atScanStart.head.sizeBytes);
    WriteEbmlSize(bytes.data() + atScanStart.head.idBytes, atScanStart.head.size, atScanStart.head.sizeBytes);
    bytes.insert(bytes.end(), atScanStart.gathered.begin(), atScanStart.gathered.begin() + atScanStart.gatheredBytes);
  }
  if (bytes.size() != limits.writeStart - atScanStart.start || bytes.size() > kMkvCarryLimit) bytes.clear();
  return bytes;
}

bool CMkvSplitter::MustCutBefore(const Limits &limits) const {
  const uint64_t end = walk.pos + walk.head.size;
  return end > BoundaryOf(limits) && MayCutAt(walk.start, limits);
}

CMkvSplitter::Step CMkvSplitter::CutAt(uint64_t at, const Walk &state, bool continues, const Limits &limits,
                                       const std::vector<uint8_t> &carried) {
  walk = state;
  walk.pos = at;
  lastCut = static_cast<uint32_t>(at - limits.writeStart);
  // The blocks from the cut on are the next volume's (walked again there),
  // the one whose first bytes are carried over too.
  KeepTimesBefore(at - carried.size());
  timesBeforeCluster = MkvVolumeTimes{};
  clusterBlocks.clear();
  // What was noted past the cut is noted again in the next volume.
  std::vector<MkvCuePoint> &cues = records.cues;
  while (!cues.empty() && (static_cast<uint64_t>(cues.back().block) >= at ||
                           static_cast<uint64_t>(cues.back().block) == decidedAt)) {
    cues.pop_back();
  }
  ++cutCount;
  volumeCues = 0;
  std::vector<std::pair<int64_t, int64_t>> &children = records.lastCluster.children;
  while (!children.empty() && static_cast<uint64_t>(children.back().first) >= at) children.pop_back();
  if (segmentSizeBytes != 0) {
    MkvPatch unknown;
    unknown.position = static_cast<int64_t>(segmentSizeAt);
    unknown.bytes.assign(segmentSizeBytes, 0xFF);
    unknown.bytes[0] = static_cast<uint8_t>(0xFF >> (segmentSizeBytes - 1));
    // A muxer that fills in the size later finds it kept unknown.
    if (segmentSizeKnown) patches.push_back(unknown);
    pinned.push_back(unknown);
    segmentSizeBytes = 0;
  }
  if (header.size() < kMkvSlotBytes) return Step::kCut;
  uint8_t *slot = header.data() + header.size() - kMkvSlotBytes;
  if (!continues) {
    WriteEbmlVoid(slot, kMkvSlotBytes);
    return Step::kCut;
  }
  // The Cluster left behind keeps what lies before the cut: its size says
  // so (also one written unknown, which a muxer may fill in later), and its
  // CRC-32, which no longer holds, becomes a Void.
  if (!walk.clusterContinued) {
    MkvPatch size;
    size.position = static_cast<int64_t>(walk.clusterStart + walk.clusterHead.idBytes);
    size.bytes.resize(walk.clusterHead.sizeBytes);
    const uint64_t kept = at - walk.clusterStart - walk.clusterHead.HeadBytes();
    if (WriteEbmlSize(size.bytes.data(), kept, size.bytes.size())) {
      patches.push_back(size);
      pinned.push_back(size);
    }
    if (walk.clusterCrcAt != kEbmlUnknownSize && walk.clusterCrcBytes >= 2) {
      MkvPatch crc;
      crc.position = static_cast<int64_t>(walk.clusterCrcAt);
      crc.bytes.resize(walk.clusterCrcBytes);
      WriteEbmlVoid(crc.bytes.data(), crc.bytes.size());
      patches.push_back(crc);
      pinned.push_back(crc);
    }
  }
  if (!carried.empty()) {
    MkvPatch voided;
    voided.position = static_cast<int64_t>(at - carried.size());
    voided.bytes.resize(carried.size());
    WriteEbmlVoid(voided.bytes.data(), voided.bytes.size());
    patches.push_back(voided);
    pinned.push_back(voided);
  }
  // The rest goes on under a Cluster head of unknown size with the same
  // timestamp, so that the blocks' relative timestamps stay right.
  std::vector<uint8_t> head;
  AppendEbmlId(head, kMkvClusterId);
  head.resize(head.size() + 8);
  WriteEbmlUnknownSize(head.data() + 4);
  head.push_back(static_cast<uint8_t>(kMkvTimestampId));
  head.push_back(0x88);
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<uint8_t>(walk.clusterTimestamp >> shift));
  const size_t filler = kMkvSlotBytes - kMkvClusterHeadBytes - carried.size();
  head.resize(head.size() + filler);
  WriteEbmlVoid(head.data() + kMkvClusterHeadBytes, filler);
  head.insert(head.end(), carried.begin(), carried.end());
  std::memcpy(slot, head.data(), kMkvSlotBytes);
  const uint64_t clusterEnd = walk.open[1].end;
  records.continuations.emplace_back(static_cast<int64_t>(at),
                                     clusterEnd == kEbmlUnknownSize ? -1 : static_cast<int64_t>(clusterEnd));
  MkvOpenCluster &open = records.lastCluster;
  open.start = static_cast<int64_t>(at);
  open.continued = true;
  open.children.clear();
  walk.clusterContinued = true;
  walk.clusterStart = at;
  walk.clusterVideoSeen = false;
  walk.clusterCued = false;
  walk.clusterCrcAt = kEbmlUnknownSize;
  return Step::kCut;
}

CMkvSplitter::Step CMkvSplitter::CutBySize(const Limits &limits) {
  KeepTimesBefore(walk.pos);
  timesBeforeCluster = MkvVolumeTimes{};
  clusterBlocks.clear();
  ++cutCount;
  volumeCues = 0;
  lastCut = static_cast<uint32_t>(walk.pos - limits.writeStart);
  uint32_t length = 0;
  SplitBySize(&length, lastCut, limits.room);
  lastCut = length;
  if (header.size() >= kMkvSlotBytes) WriteEbmlVoid(header.data() + header.size() - kMkvSlotBytes, kMkvSlotBytes);
  return Step::kCut;
}
