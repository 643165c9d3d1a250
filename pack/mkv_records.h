// What the Matroska splitter notes while the stream passes, for the end of
// the stream: where each volume's Cues point, its first and last block
// times, and where the parts a finished volume rewrites lie (CMkvFinisher,
// pack/mkv_finish.h). Stream offsets are logical positions of the set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A key frame (for audio alone, a Cluster's first block) a volume's Cues
// point at.
struct MkvCuePoint {
  int64_t cluster = 0;       // the Cluster's first byte; for a continued Cluster the cut
  bool headCluster = false;  // the Cluster head in the volume's own head
  int64_t block = 0;         // the block's first byte
  uint64_t time = 0;         // Cluster timestamp plus the block's, in TimestampScale units
  uint64_t track = 0;
};

// The first and last block times of one volume (in TimestampScale units),
// and where its last frame ends (a block's time and its frame's duration:
// its track's DefaultDuration, else the smallest step forward between the
// track's blocks).
struct MkvVolumeTimes {
  bool any = false;
  int64_t first = 0;
  int64_t last = 0;
  int64_t end = 0;
  void Widen(int64_t time, int64_t frameEnd) {
    if (!any || time < first) first = time;
    if (!any || time > last) last = time;
    if (!any || frameEnd > end) end = frameEnd;
    any = true;
  }
};

// A span of the stream: an element's first byte and its whole length.
struct MkvSpan {
  int64_t at = -1;
  uint64_t bytes = 0;
};

// The last Cluster the walk was in, and the elements it holds so far
// (first byte, end), so that a volume the disk cut short can end with its
// last whole block.
struct MkvOpenCluster {
  int64_t start = -1;  // for a continued Cluster: the cut
  bool continued = false;
  uint8_t idBytes = 0;
  uint8_t sizeBytes = 0;
  int64_t end = -1;    // -1: unknown size
  std::vector<std::pair<int64_t, int64_t>> children;
};

struct MkvRecords {
  std::vector<MkvCuePoint> cues;
  std::vector<MkvVolumeTimes> times;  // by volume
  std::vector<MkvSpan> muxerCues;     // the muxer's own Cues, wrong once the stream is cut
  // Clusters the muxer wrote of unknown size and did not go back to fill
  // in (their size fields): a Segment of known size may hold none, so the
  // Segments stay of unknown size.
  std::vector<int64_t> unsizedClusters;
  // The rest of a divided Cluster in the next volume: the cut, and where
  // the Cluster ends (-1: not known; at most the volume's end).
  std::vector<std::pair<int64_t, int64_t>> continuations;
  MkvOpenCluster lastCluster;
  MkvSpan lastTopLevel;  // the last of the Segment's children begun
  // The first volume as the muxer wrote it.
  int64_t segmentSizeAt = -1;  // the Segment's size field
  uint8_t segmentSizeBytes = 0;
  MkvSpan seekRoom;            // its SeekHead and the Void after it
  MkvSpan info;                // Info
  MkvSpan tracks;              // Tracks
  // Info as copied, with where its Duration body and CRC-32 lie in it
  // (0: none).
  std::vector<uint8_t> infoBytes;
  double muxerDuration = -1;  // its Duration's value (-1: none)
  // Info as a later volume's head holds it: the copy, with room for a
  // Duration (pack/mkv_volume_info.h) when it has none.
  std::vector<uint8_t> headInfoBytes;
  // The first volume's Tags that hold DURATION tags: where each lies, and
  // its copy with them made Voids (as the heads hold it).
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> durationTags;
  size_t durationAt = 0;
  size_t durationBytes = 0;
  size_t crcAt = 0;
  // A later volume's head: where its Segment size, its room for a SeekHead,
  // Info and Tracks lie in it.
  size_t headSegmentSizeAt = 0;
  size_t headSeekRoomAt = 0;
  size_t headInfoAt = 0;
  size_t headTracksAt = 0;
};
