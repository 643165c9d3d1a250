// Split points of a fragmented MP4 (ftyp, a moov with mvex, then fragments:
// a moof and its mdat, with the styp, sidx, prft and emsg boxes in front of
// the moof that belong to it).
//
// The splitter walks the top-level boxes. It keeps the initialization
// segment (ftyp and moov; free and skip boxes left out) as the head of every
// later volume, so a player takes each later volume for a fragmented file
// that starts later: tfdt and sequence numbers stay as written.
//
// A volume begins only at a fragment, and holds whole fragments. Fragment
// sizes are known from their boxes, so the cut waits as long as it can:
//   - a fragment whose first video sample is a sync sample (from the trun
//     first-sample flags, the sample flags, or the tfhd and trex defaults;
//     every fragment of a stream without video) starts the next volume once
//     it would not fit; when fragments that open otherwise were seen, also
//     once the room left is below one and a half of the widest distance
//     seen between sync points (the 4 MiB reserve before one was seen),
//     as the next sync point might not fit;
//   - a split the pack manager wants (a volume duration, a host's request)
//     is taken by the first sync fragment from the wanted byte on;
//   - once fragments that open on a non-sync sample were seen, a video sync
//     sample inside a fragment is a sync point too: where the room runs out
//     as above, or the fragment would not fit whole, the fragment is divided
//     at its last sync sample that fits (CMp4FragmentCut); the next volume's
//     head carries the moof and mdat header of the rest in its slot;
//   - a fragment that opens on a non-sync sample and cannot be divided
//     stays inside its volume, unless it would not fit: the volume then
//     begins there (one message);
//   - a fragment larger than a whole volume, and bytes that are no boxes,
//     are cut by size where they would cross the boundary (one message).
// The boundary holds for the volume's file: a later volume's room is the
// set's less its head.
//
// An mfra (the random access index at the end) keeps absolute offsets: in
// the first volume it stays, in any later one it is renamed free (same
// size), so that no volume points outside itself.
//
// A fragment is divided as soon as its moof and the next box's header are
// in sight (the write is held at the fragment until then); its mdat passes
// in as many writes as it comes, the cut at the sync sample's data being a
// cut inside a box, as a cut by size is. The bytes that change are in front
// of the cut (moof and mdat header) or in the next volume's head.
//
// Explicit base data offsets in tfhd (ffmpeg without default_base_moof)
// are absolute file positions: in a later volume they are moved to where
// the fragment now lies, the only bytes a cut changes.
//
// Writes that do not continue the stream (a multiplexer that goes back to
// rewrite its moov) pass as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/iso_boxes.h"
#include "pack/mp4_fragment_cut.h"
#include "pack/stream_splitter.h"

// The room below which a sync fragment starts the next volume while no
// distance between two of them is known: the extended file's reserve.
constexpr int64_t kMp4SyncCutRoom = 4ll << 20;
// The largest box kept whole (an initialization segment, a moof).
constexpr uint64_t kMp4KeptBoxLimit = 8ull << 20;
// The slot at the end of a later volume's head, once fragments that open
// on a non-sync sample were seen: a free box, or a free box and the moof
// and mdat header of a fragment divided at the cut.
constexpr size_t kMp4SlotBytes = 16 << 10;
// The smallest volume whose later heads get the slot (the writer's least
// boundary is far larger).
constexpr int64_t kMp4SlotVolumeMinimum = 4 * static_cast<int64_t>(kMp4SlotBytes);

class CMp4Splitter final : public CStreamSplitter {
 public:
  CMp4Splitter();

  void Reset() override;

  // One write: answers true when `*length` was lowered to a split point;
  // otherwise `*length` is what may be written now (lowered, without a
  // split, to hold a fragment's head until its boxes can be read; never
  // with `flush`). `room` is what the current volume still takes.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room);
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) override;

  const uint8_t *VolumeHeader(uint32_t *size) override { return HeaderBytes(header, size); }
  uint32_t VolumeHeaderSize() override { return static_cast<uint32_t>(header.size()); }
  const std::vector<uint8_t> &InitSegment() const { return header; }
  const IsoMovie &Movie() const { return movie; }
  // Volumes begun at a split so far.
  uint32_t Cuts() const { return cuts; }

  // At the end of the stream: when it ended inside the current volume's
  // last fragment, how that volume is mended so that it plays up to its
  // last whole fragment. `fileEnd` is the volume's file size. Either bytes
  // to write at offsets of the volume's file (the fragment's moof and mdat
  // header, keeping the samples whose data is whole), or the size the file
  // keeps (the fragment cut off); false when nothing is to be done.
  struct Ending {
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> writes;
    int64_t keep = -1;
  };
  bool EndingOf(int64_t fileEnd, Ending *out) const;

 private:
  // What the box at `pos` (whose header is `box`) asks: cut before it
  // (answer true), hold the write at `*length` (false), or go on (nothing).
  struct Fragment {
    bool whole = false;  // its moof and the next box's header were seen
    bool sync = false;
    uint64_t bytes = 0;  // from its first box to its mdat's end
    bool divisible = false;
    CMp4FragmentCut cut;
    std::vector<uint64_t> inner;  // stream positions of its later sync samples
  };
  // Where the volume ends at this fragment: nowhere, before it, or inside
  // it at a sync sample (`*at`, a stream position).
  enum class Cut { kNone, kBefore, kInside };
  Cut ChooseCut(const Fragment &fragment, size_t start, int64_t room, uint64_t *at);
  // The head's slot for the volume a cut begins.
  void FillSlot();
  Fragment LookAtFragment(const uint8_t *data, size_t size, size_t start, size_t moof, const IsoBoxHeader &box) const;
  bool CutsBefore(const Fragment &fragment, size_t start, int64_t room) const;
  // Bytes of the box begun earlier that this write carries from `pos`;
  // answers the new position, or sets `*cut` where the box crosses `room`.
  size_t PassBox(const uint8_t *data, size_t size, size_t pos, int64_t room, bool *cut);
  // Where the next box header may start after bytes that are no box.
  static size_t NextBoxAfter(const uint8_t *data, size_t size, size_t from);
  // Ends a write: the stream position moves on by what is written.
  bool Written(uint32_t *length, size_t taken, bool split);
  // Ends a write early, without a split, at the box at `at`.
  bool Hold(uint32_t *length, size_t at);
  void KeepFinished();
  // Where stream position `at` of the current volume lies in its file.
  uint64_t FileOffsetOf(uint64_t at) const;
  // The whole moof at `moof` (stream position `at`) is the last fragment's.
  void NoteMoof(const uint8_t *moof, size_t bytes, uint64_t at, uint64_t fragmentAt);
  // An explicit tfhd base data offset counts from the file's start: in a
  // later volume it is moved by where the volume's data begins.
  void RebaseDataOffsets(uint8_t *moof, const IsoBoxHeader &box);

  std::vector<uint8_t> header;  // ftyp + moov, once whole
  IsoMovie movie;
  uint32_t videoTrack;
  bool fragmentsBegan;          // the first fragment (or media data) passed
  uint64_t streamPos;           // stream bytes taken so far
  uint64_t volumeBytes;         // of them, in the current volume
  uint64_t volumeStart;         // where in the stream the current volume began
  // The box whose bytes still come: `passing` of them (all with toEnd),
  // copied to `kept` when it is kept.
  uint64_t passing;
  bool passingToEnd;
  bool keeping;
  std::vector<uint8_t> kept;
  // The boxes in front of a moof that belong to its fragment.
  bool groupOpen;
  size_t groupStart;
  // Sync fragments: the last one's stream position, the widest distance.
  bool syncSeen;
  uint64_t lastSync;
  uint64_t syncSpan;
  bool nonSyncSeen;
  uint32_t cuts;
  bool inGarbage;
  // The head has a slot; a fragment divided at `plannedCut` (a stream
  // position, 0 for none) opens the next volume with `pendingRest`.
  bool slotted;
  int64_t volumeRoom;  // what the current volume takes in all, as the last scan saw it
  uint64_t plannedCut;
  std::vector<uint8_t> pendingRest;
  // The last fragment, in its volume's file: its first box, its moof (as
  // written), its mdat header once seen; the box being passed, if any.
  struct LastFragment {
    uint32_t volume = 0;
    uint64_t start = 0;
    uint64_t moofAt = 0;
    std::vector<uint8_t> moof;
    std::vector<uint8_t> mdatHeader;
  };
  LastFragment last;
  uint32_t passingType;
  uint64_t passingAt;  // file offset of the box being passed
  uint64_t passingFragment;  // file offset where its fragment began
  uint64_t moofFragment;     // file offset where the moof's fragment began
  // The set overload: where the stream began, and whether it did.
  bool positioned;
  int64_t streamBase;
};
