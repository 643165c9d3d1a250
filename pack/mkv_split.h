// Split points of a Matroska or WebM stream.
//
// The splitter follows the EBML elements across writes: the EBML header,
// the Segment and its top-level children (SeekHead, Info, Tracks, Chapters,
// Tags, Attachments, Cues, Cluster, Void, CRC-32), and inside each Cluster
// its Timestamp and blocks. It keeps a copy of what a player needs before
// the first Cluster, and every later volume begins with it: the EBML header,
// a Segment header of unknown size (so the volume plays as written, however
// it ends), Info (with room for the volume's own Duration when the muxer's
// has none), Tracks and the Chapters, Tags (their DURATION tags made Voids)
// and Attachments that precede the first Cluster, then a slot of
// kMkvSlotBytes: a Void, or the head of a Cluster that continues one the
// cut divided.
//
// Near the boundary a volume ends before the last split point that fits
// (pack/random_access_spacing.h): a key frame, or a Cluster of a stream
// without video, is taken only when the next one is not expected to fit.
// From the byte on where the pack manager wants a split (a volume duration,
// a host's request) the first split point is taken. The split points are
//   a Cluster whose first video block is a key frame (a SimpleBlock with its
//   key flag, a BlockGroup without ReferenceBlock), also when audio blocks
//   come first in it;
//   a video key frame inside a Cluster, when the Cluster began in an
//   earlier write or shows a video block before it: the rest of the Cluster
//   continues in the next volume under a new Cluster head with the same
//   timestamp, and the Cluster left behind gets the size of what it keeps
//   (a patch the pack manager writes into the volume it left). A muxer that
//   writes a block's head apart from its data (matroskamux through the
//   pin's stream) has the head on disk before the key flag shows: those few
//   bytes are carried into the next volume's head and become a Void where
//   they were;
//   any Cluster, and any key-flagged block inside one, for a stream without
//   video.
// The fallbacks, for video whose key frames stop coming: any Cluster once
// the room is below kMkvAnyClusterRoom (shrunk into the spacing's margin
// once the spacing is known, so that an expected key frame comes first);
// any element of a Segment or Cluster that would not fit, so that no
// volume exceeds the boundary.
// An element that fits in no volume, bytes that are no elements and an
// element of unknown size where none may be cannot be followed: the volume
// then ends by size, with one message, and the splitter looks for the next
// Cluster. Block and Cluster timestamps stay as the muxer wrote them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/ebml_blocks.h"
#include "media/ebml_element.h"
#include "pack/mkv_records.h"
#include "pack/random_access_spacing.h"
#include "pack/stream_splitter.h"

// The room below which any Cluster starts a volume.
constexpr int64_t kMkvAnyClusterRoom = 1ll << 20;
// The slot at the end of a later volume's head: a Cluster id, an unknown
// size, a Timestamp of 8 bytes, then room for the first bytes of the block
// the volume opens with when they came in an earlier write (a Void before
// them); or a Void as long.
constexpr size_t kMkvClusterHeadBytes = 4 + 8 + 2 + 8;
constexpr size_t kMkvCarryLimit = 22;
constexpr size_t kMkvSlotBytes = kMkvClusterHeadBytes + kMkvCarryLimit + 2;
// The Void after a later volume's Segment head, where the end of the
// stream writes a SeekHead.
constexpr size_t kMkvSeekRoomBytes = 96;
// The room kept free in every volume for what the end of the stream
// appends (its Cues), and per cue point noted in it.
constexpr int64_t kMkvFinishReserve = 64 << 10;
constexpr int64_t kMkvCuePointBytes = 40;
// The longest element before the first Cluster the head copies.
constexpr uint64_t kMkvHeadElementLimit = 4u << 20;

// Bytes the pack manager writes over the stream at a logical position,
// once the write under way is on disk.
struct MkvPatch {
  int64_t position = 0;
  std::vector<uint8_t> bytes;
};

class CMkvSplitter final : public CStreamSplitter {
 public:
  CMkvSplitter();

  void Reset() override;

  // One write: `*length` bytes at `data`. Answers true when `*length` was
  // lowered to a split point; otherwise `*length` is what may be written
  // now (all of it, but near the boundary without `flush` it may stop at an
  // element whose first bytes decide a cut and lie beyond the write). `room`
  // is what the current volume still takes; `volumeEmpty`: nothing is in it
  // yet but its head.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room, bool volumeEmpty);
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) override {
    // A muxer that goes back to fill in sizes writes away from the walk.
    if (set.VolumeCount() != 0 && static_cast<uint64_t>(set.WritePosition()) != walk.pos) {
      KeepPatchesIn(data, *length, static_cast<uint64_t>(set.WritePosition()));
      return false;
    }
    // A later volume's head takes its share of the boundary, and what the
    // end of the stream appends its room.
    int64_t room = RoomOf(set);
    if (set.VolumeCount() != 0 && set.CurrentVolume() > 0) room -= static_cast<int64_t>(header.size());
    if (set.VolumeCount() != 0) room -= kMkvFinishReserve + kMkvCuePointBytes * static_cast<int64_t>(volumeCues);
    if (room < 0) room = 0;
    // Writes through the pin's stream (a muxer that places its bytes) come
    // in small pieces, which the set finds near the boundary only at its
    // very end: the splitter looks for cuts within the reserve itself (or
    // within the spacing and its margin, when they are wider) and asks for
    // the roll-over where it cuts.
    const bool open = set.VolumeCount() != 0;
    const int64_t reach = std::max<int64_t>(kReserveMargin, spacing.Widest() + kSpacingMargin);
    const bool nearEnd = nearBoundary || (open && room < reach);
    const bool split = Scan(data, length, nearEnd, hint != kHintMoreFollows, room, open && set.CurrentVolumeEmpty());
    if (split && !nearBoundary && open) set.RequestRollOverAt(set.WritePosition() + *length);
    return split;
  }

  // What goes at the head of every later volume; empty before the first
  // Cluster.
  const std::vector<uint8_t> &VolumeHeader() const { return header; }
  const uint8_t *VolumeHeader(uint32_t *size) override { return HeaderBytes(header, size); }
  uint32_t VolumeHeaderSize() override { return static_cast<uint32_t>(header.size()); }

  // The patches the last cuts asked for, handed over once.
  std::vector<MkvPatch> TakePatches();
  // A write of `length` bytes at stream offset `position` that goes back
  // over the stream (a muxer filling in a size): the bytes of every patch
  // made so far stay as patched, so that no Cluster claims bytes that went
  // to the next volume and the first volume's Segment stays of unknown
  // size.
  void KeepPatchesIn(uint8_t *data, uint32_t length, uint64_t position);

  // What the end of the stream needs to finish the volumes.
  const MkvRecords &Records() const { return records; }

  // The video track blocks are judged by (0: none), and whether Tracks were
  // read.
  uint64_t VideoTrack() const { return videoTrack; }
  bool TracksKnown() const { return tracksKnown; }
  // The stream could not be followed at some point (one message told where).
  bool LostTrack() const { return everLost; }

 private:
  // What the walk does with the body of the element it is in.
  enum class Body : uint8_t { kHead, kSkip, kKeep, kPeek, kLost };
  struct Open {
    uint32_t id = 0;
    uint64_t end = kEbmlUnknownSize;
  };
  // The walk's whole state, copied at every element head so that a cut can
  // put it back where the volume ends.
  struct Walk {
    uint64_t pos = 0;  // stream offset of the next byte
    std::array<Open, 3> open{};
    uint8_t depth = 0;
    Body body = Body::kHead;
    uint64_t remaining = 0;  // body bytes still to come
    uint64_t start = 0;      // the current element's first byte
    EbmlHead head;
    std::array<uint8_t, kEbmlHeadLimit> gathered{};  // a head, or the first bytes of a body
    uint8_t gatheredBytes = 0;
    uint8_t want = 0;
    bool clustersBegun = false;
    // The Cluster being walked.
    uint64_t clusterStart = 0;
    EbmlHead clusterHead;
    bool clusterContinued = false;  // began in a later volume's head
    uint64_t clusterTimestamp = 0;
    bool clusterVideoSeen = false;  // a block SplitsAt names came in it
    uint64_t clusterCrcAt = kEbmlUnknownSize;  // a CRC-32 as its first child
    uint8_t clusterCrcBytes = 0;
    // The BlockGroup being walked.
    uint64_t groupStart = 0;
    uint64_t groupTrack = 0;
    int16_t groupTime = 0;
    bool clusterCued = false;  // audio alone: its first block has a cue point
    bool groupReferenced = false;
    bool groupFirstVideo = false;
  };

  // The outcome of one step of the walk.
  enum class Step : uint8_t { kGoOn, kCut, kWait };
  struct Limits {
    bool nearEnd;  // near the boundary
    bool flush;
    uint64_t writeStart;
    int64_t room;
    bool volumeEmpty;
  };

  Step HeadStep(const uint8_t *data, size_t size, size_t *at, const Limits &limits);
  // The element whose head was just read, in its parent.
  Step Enter(const Limits &limits);
  Step EnterInSegment(const Limits &limits);
  Step EnterInCluster(const Limits &limits);
  // A gathered body (a Timestamp, a block head) is whole.
  Step Peeked(const Limits &limits);
  // The body of the current element is done; closes the containers that
  // end here (a BlockGroup end may cut).
  Step EndElement(const Limits &limits);
  Step CloseEnded(const Limits &limits);
  // A key frame of a track SplitsAt names begins at `blockStart` (a
  // SimpleBlock or BlockGroup; `first`: no block of that kind came before
  // it in its Cluster).
  Step KeyFrame(uint64_t blockStart, const Walk &atBlock, bool first, const Limits &limits);
  // Ends the volume at the key frame: before its Cluster when it `opens`
  // one and the Cluster is in this write, else before the block (carried
  // over when its first bytes came in the write before).
  Step CutAtKeyFrame(uint64_t blockStart, const Walk &atBlock, bool opens, const Limits &limits);
  // Whether the key frames of `track` are split points: the video track's,
  // or every track's in a stream without video (each of its frames starts
  // a volume as well as its Cluster does).
  bool SplitsAt(uint64_t track) const { return videoTrack != 0 ? track == videoTrack : true; }
  // The bytes up to the boundary pass: a cut by size inside an element.
  Step CutBySize(const Limits &limits);
  // Whether `at` may end the volume: in this write, and not leaving the
  // volume with nothing but its head.
  static bool MayCutAt(uint64_t at, const Limits &limits) {
    return at >= limits.writeStart && !(at == limits.writeStart && limits.volumeEmpty);
  }
  // The room left behind a cut at stream offset `at`.
  static int64_t RoomAfter(uint64_t at, const Limits &limits) {
    if (limits.room >= INT64_MAX / 2) return limits.room;
    return limits.room - (static_cast<int64_t>(at) - static_cast<int64_t>(limits.writeStart));
  }
  // The stream offset of the boundary.
  static uint64_t BoundaryOf(const Limits &limits) {
    return limits.room >= INT64_MAX / 2 ? UINT64_MAX : limits.writeStart + static_cast<uint64_t>(limits.room);
  }
  // The element at the walk's current head does not fit: cut before it.
  bool MustCutBefore(const Limits &limits) const;
  // Ends the volume at `at` with the walk put back to `state`;
  // `continues` when the cut divides the Cluster being walked.
  Step CutAt(uint64_t at, const Walk &state, bool continues, const Limits &limits,
             const std::vector<uint8_t> &carried = {});
  // The bytes of the element being walked that came before this write
  // (its head, its first body bytes), when they are all the walk holds of
  // it and no more than kMkvCarryLimit; empty otherwise.
  std::vector<uint8_t> CarriedBytes(const Walk &atScanStart, const Limits &limits) const;
  // The bytes cannot be followed: one message, then the walk looks for the
  // next Cluster.
  void LoseTrack(const char *why);
  // A fallback cut before an element that is not known to be a video key
  // frame: one warning line.
  void WarnOffKey();
  // Looks for a Cluster id in the write (lost walk); answers where the walk
  // picks up again, or the write's end.
  size_t FindCluster(const uint8_t *data, size_t size, size_t from);
  void KeepHeadElement();
  // A block of `track` at `at`, `time` in TimestampScale units.
  void NoteBlock(uint64_t track, int64_t time, bool key, uint64_t at);
  // Where Info's Duration and CRC-32 lie in its copy.
  void NoteInfo();
  // The duration of a block of `track` at `time`, in TimestampScale units.
  int64_t FrameDuration(uint64_t track, int64_t time);
  // The volume's times are those of the blocks before `at`: the Cluster
  // being walked forgets the blocks from there on (a cut, or a Cluster
  // entered again).
  void KeepTimesBefore(uint64_t at);
  void BuildHeader();

  Walk walk;
  Walk elementSnap;  // at the current element's head
  Walk clusterSnap;  // at the current Cluster's head
  Walk groupSnap;    // at the current BlockGroup's head
  Walk scanSnap;     // at the current write's first byte
  uint64_t decidedAt;  // the block a carried cut was made before
  uint64_t videoTrack;
  // How far apart the split points lie: video key frames (their Cluster
  // when they open one), or Clusters for a stream without video.
  CRandomAccessSpacing spacing;
  // The tracks, their frame durations, the times of the blocks of the
  // Cluster being walked (a cut may give some back) and the volume's times
  // before that Cluster.
  struct TrackClock {
    uint64_t track = 0;
    bool seen = false;
    int64_t last = 0;
    int64_t gap = 0;    // the smallest step forward between its blocks
    int64_t given = 0;  // its DefaultDuration
  };
  struct BlockTime {
    uint64_t at;
    int64_t time;
    int64_t end;
  };
  std::vector<MkvTrack> tracks;
  uint64_t timestampScale;
  std::vector<TrackClock> clocks;
  std::vector<BlockTime> clusterBlocks;
  MkvVolumeTimes timesBeforeCluster;
  bool tracksKnown;
  bool everLost;
  // Lost for good (no Tracks): every later volume ends by size.
  bool unfollowable;
  // The head elements as the muxer wrote them.
  std::vector<uint8_t> ebmlHeader;
  std::vector<uint8_t> kept;
  std::vector<uint8_t> keeping;  // the element being copied
  std::vector<uint8_t> header;
  std::vector<MkvPatch> patches;
  std::vector<MkvPatch> pinned;  // every patch made, for writes that go back
  MkvRecords records;
  size_t cutCount;     // the volume the walk is in
  size_t volumeCues;   // cue points noted in it
  int64_t keepingAt;   // the stream offset of the element being copied
  uint32_t lastCut;   // the cut's offset in the write (set by CutAt)
  uint64_t lostAt;    // where bytes were last found to be no element
  // The first volume's Segment size field, made "unknown" at the first cut
  // so that the volume plays as far as it goes (0 bytes: nothing to do).
  uint64_t segmentSizeAt;
  uint8_t segmentSizeBytes;
  bool segmentSizeKnown;
};
