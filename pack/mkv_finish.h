// The end of a Matroska stream cut into volumes: every volume is finished
// as a file of its own, like an AVI volume is rebuilt. Each gets
//   its Segment size;
//   its own Cues, appended behind its last Cluster, for its own key frames
//   (for audio alone, its Clusters), at positions in its own Segment;
//   a SeekHead that points at its Info, Tracks and Cues (a later volume's in
//   the room its head keeps; the first volume's over the muxer's SeekHead
//   and the Void behind it, when they are large enough);
//   its own Duration: a later volume's in the room its head's Info keeps
//   for one; the first volume's in the muxer's Duration or, when Info has
//   none, in an Info grown into the room of the SeekHead before it (when
//   no such room is there, the first volume keeps its Info as it is);
// and the muxer's own Cues, which point into the whole stream, and the
// first volume's DURATION tags (pack/mkv_volume_info.h) become Voids.
// A last volume the disk cut short (a full disk, a size limit) first ends
// with its last whole block: the rest is cut off and its Cluster's size
// says so.
// The room for what is appended was kept free under the boundary while the
// volume filled (kMkvFinishReserve). Cues that do not all reach the disk
// (a full disk) are cut off again and nothing points at them. A set of one
// volume is left as the muxer wrote it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pack/mkv_records.h"

// What the finisher sees of the set: each volume's logical start and data
// bytes, the head every later volume begins with, and a positioned write
// at a physical offset of a volume's file.
struct MkvSetAccess {
  int32_t volumes = 0;
  std::function<int64_t(int32_t)> start;
  std::function<int64_t(int32_t)> dataBytes;
  size_t headBytes = 0;
  std::function<bool(int32_t, int64_t, const std::vector<uint8_t> &)> write;
  // Cuts a volume's file at a physical offset (what did not all reach the
  // disk goes); may be empty.
  std::function<bool(int32_t, int64_t)> truncate;
};

class CMkvFinisher {
 public:
  CMkvFinisher(const MkvRecords &records, const MkvSetAccess &set) : records(records), set(set) {}

  // Finishes every volume; false when a write failed (the volumes then
  // still play as written).
  bool FinishVolumes();

  // The Cues element of `points` (cluster positions already relative to
  // the Segment's data).
  static std::vector<uint8_t> CuesElement(const std::vector<MkvCuePoint> &points);
  // A SeekHead of (id, position) entries, followed by a Void filling
  // `room` bytes; empty when it does not fit.
  static std::vector<uint8_t> SeekHeadIn(const std::vector<std::pair<uint32_t, uint64_t>> &entries, size_t room);

 private:
  bool FinishVolume(int32_t volume);
  // The last volume's data bytes after its cut-short end is mended.
  int64_t MendLastVolume(int32_t volume, int64_t head, bool *ok);
  int32_t VolumeOf(int64_t position) const;
  // The volume's Info with its own Duration (empty: none can be written);
  // `grown`: bytes the first volume's Info grows into the room before it.
  std::vector<uint8_t> OwnInfo(int32_t volume, size_t *grown) const;

  const MkvRecords &records;
  const MkvSetAccess &set;
};
