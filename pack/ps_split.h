// Split points of an MPEG program stream (families 0x0100, 0x0200, 0x0400).
//
// A probe learns the stream's reference time stamps and keeps its opening
// pack and system header (the stored header); then, while the current
// volume is nearly full, a scan shortens the write to end just before a pack
// that can start a volume. Every later volume begins with the stored header
// and that pack, and all clock references and time stamps after a cut are
// shifted so that each volume starts at the first volume's time. A cut
// inside access units ends the volume with a tail that completes them
// (pack/mpeg_cut_edges.h), and a cut whose following access units are not
// in sight yet waits at the next write's first byte (the pending split).
//
// All work is one forward pass over the caller's buffer, rewriting in place
// the bytes a call reports as consumed. Nothing outside the buffer is read
// or written (media/mpeg_units.h bounds every unit and field).
//
// The splitter:
//   ps_split.cpp                the scan near and away from the boundary
//   ps_split_probe.cpp          probing and the stored header
//   ps_split_clock.cpp          time stamps read and clocks rewritten
//   ps_split_cut.cpp            the cut's edges, tail and pending split
//   ps_split_random_access.cpp  the followed video stream and its access units
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/mpeg_cut_edges.h"
#include "pack/ps_split_state.h"
#include "pack/random_access_index.h"
#include "pack/stream_splitter.h"
#include "riff/kor_buffer.h"
#include "trace/stream_validation_base.h"

// What a pack is worth as the first pack of a volume, least first.
enum class SplitLevel { kAnyPack, kAnchor, kRandomAccess };

// The room left before the boundary below which the split takes an anchor
// pack, and then any pack, while the stream's spacing of random-access
// packs is not known yet (pack/ps_split.cpp explains the rule).
constexpr int64_t kAnchorFallbackRoom = 3 << 20;
constexpr int64_t kAnyPackFallbackRoom = 2 << 20;
// The room below which writes away from the boundary are looked into for
// random-access packs, to learn their spacing before the reserve: the look
// scans all video payload, so the rest of a large volume is not looked
// into (8 MiB hold two distances of the widest GOPs the reserve serves).
constexpr int64_t kSpacingLearnRoom = 12 << 20;

// How a probing write ended the probe.
enum class PsProbeEnd {
  kGoesOn,       // more writes are probed
  kScanning,     // done: the stream is scanned for split points from now on
  kNoPacks,      // done, and no pack start was ever met: not a program stream
};

class CPsSplitter final : public CStreamSplitter {
 public:
  // Messages go to `trace` (the pack manager's, which knows the position).
  explicit CPsSplitter(CStreamValidationBase &trace);

  // The stream's format code: the program audio codes look for a PTS alone,
  // the DVD family keeps its navigation packs' clocks.
  void SetFormat(DWORD code) { format = code; }
  // Forgets the stream. The stored header's block stays allocated (its size
  // is what VolumeHeader reports), its length goes back to 0.
  void Reset() override;

  // One probing write: answers whether the extended file may roll over
  // during it, with `*end` telling whether the probe goes on. Consumes up
  // to the last pack it visited and rewrites nothing, until the probe ends
  // with the release hint: then the whole write is scanned.
  bool Probe(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set,
             PsProbeEnd *end);
  // Scanning: true when a split point was found and `length` lowered to it.
  // Every pack before it is rewritten with the current offsets.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) override;

  // The stored header (null while it is empty); `size` gets the low 32 bits
  // of its block's allocated size.
  const uint8_t *VolumeHeader(uint32_t *size) override;
  uint32_t VolumeHeaderSize() override { return headerLength; }
  // The packets that end a volume cut inside access units; the bytes stay
  // valid until the next call.
  const uint8_t *VolumeTail(uint32_t *size) override;
  // Only a write that goes on where the split waits takes it.
  bool IsSplitPending(CVolumeSetView set) const override;

  // Whether the stored header's block is allocated (by this stream or an
  // earlier one), and the block itself.
  bool HoldsHeaderBlock() const { return headerBuffer.GetCapacity() != 0; }
  const uint8_t *HeaderBlock() const { return headerBuffer.GetData(); }
  // Probing writes counted so far (kProbeWriteLimit once the probe found
  // what it looks for).
  uint32_t ProbeCount() const { return probeCount; }
  // The reference stamps, the offsets and what the probe learnt.
  const MpegSplitState &SplitState() const { return mpeg; }

  // Lowers `length` to the offset of the last pack start in the buffer, 0
  // when there is none: the last pack waits until more data is behind it.
  static void TrimToLastPack(const uint8_t *data, uint32_t *length);

 private:
  struct PackStamps {
    uint32_t kind = kNoStamps;  // the highest kind found, up to wantedKind
    int64_t pts = 0;
    int64_t dts = 0;
  };

  // Where a walk of packets stopped, and whether at a packet that would
  // cross the boundary; the stamps the walk read before rewriting them, by
  // FindPackStamps's rule over the packets that directly follow the pack's
  // header, and the pack's clock before the rewrite (RewritePack).
  struct PacketWalk {
    size_t end;
    bool crosses;
    PackStamps stamps{};
    int64_t scr = 0;
  };

  // One buffer scanned: its bytes up to the last whole pack (`size`) and in
  // all (`available`), the room before the boundary at its start, the
  // write's hint and the set, whether the boundary is near, and whether the
  // spacing of random-access packs is learnt from this write.
  struct PackScan {
    uint8_t *data;
    size_t size;
    size_t available;
    int64_t room;
    DWORD hint;
    CVolumeSetView set;
    bool nearBoundary = false;
    bool learns = false;
  };

  // What a pack is worth as a split point (ClassifyPack): the stamps its
  // volume restarts from; where in the pack a random-access volume begins
  // (the pack itself, or the video packet inside it where the access unit
  // opens); and whether the stream's own access units cannot tell yet (one
  // opens in the pack and its picture lies beyond the buffer).
  struct PackWorth {
    SplitLevel level = SplitLevel::kAnyPack;
    PackStamps restart{};
    size_t cut = 0;
    bool undecided = false;
  };

  // Probing (pack/ps_split_probe.cpp): true while not done (reference
  // unknown, or header bytes stored in this call). Consumes up to the last
  // pack it visited; rewrites nothing.
  bool ProbeMpeg(uint8_t *data, uint32_t *length, DWORD hint, CVolumeSetView set);
  // At the probe's end, a stream that showed stamps but no anchor takes its
  // first time-stamped pack as the reference.
  void TakeFirstStampsAsReference();
  // The stream's own headers behind a pack go to the stored header: `pos`
  // (where the pack's header ends) and `consumed` move past what was
  // stored, `stored` is set when anything was. False when the block cannot
  // grow.
  bool StoreOpeningHeaders(const uint8_t *data, size_t size, size_t *pos, size_t *consumed, bool *stored);

  // The scan (pack/ps_split.cpp).
  // Bytes left before the boundary in the volume being written.
  int64_t BytesToBoundary(CVolumeSetView set) const;
  // The least split level a pack at `at` must reach to be taken, with
  // `room` bytes left before the boundary at the buffer's start.
  SplitLevel LevelToTake(int64_t room, size_t at) const;
  PackWorth ClassifyPack(const PackScan &scan, size_t pack, const PackStamps &stamps);
  // Notes a pack the scan writes in the spacing when it is a random-access
  // pack (as ClassifyPack weighed it), near the boundary and away from it.
  void NoteRandomAccess(const PackScan &scan, const PackWorth &worth);
  // Where the volume ends for the followed video's own access units: notes
  // in the spacing every random-access unit that opens in the pack (or run
  // of packets) at `at` up to the first that ends the volume (in the room,
  // the last that fits or a split wanted, no refresh behind it that fits
  // too), and answers that one's packet; kNoUnit when none does. Away from
  // the boundary (`mayEnd` false) none ends it and all are noted: a pack of
  // many pictures holds several, most of them in writes that begin inside
  // it.
  size_t NoteRandomAccessUnits(const PackScan &scan, size_t at, bool mayEnd);
  // Near the boundary: whether the volume ends at (or inside) the pack at
  // `pack`, or the scan waits for more bytes; `result` is then the scan's
  // answer and `length` what it takes.
  bool EndsScanAtPack(const PackScan &scan, size_t pack, uint32_t *length, bool *result);
  // Fixes the offsets for a volume that starts with the pack examined last.
  void FixOffsets();
  // A `crossing` cut (the pack, packet or write that would cross the
  // boundary) begins the next volume off a key frame: one warning says so.
  bool SplitBefore(uint32_t *length, size_t at, const char *what, bool crossing = true);
  // A scan whose buffer does not begin with a pack.
  bool ScanPackless(const PackScan &scan, uint32_t *length);

  // Time stamps and clocks (pack/ps_split_clock.cpp).
  // Whether stamps found in a pack make it a reference or a split point.
  bool IsAnchor(const PackStamps &stamps) const;
  PackStamps FindPackStamps(const uint8_t *data, size_t size, size_t pack) const;
  // Adds one packet's stamps to those of its pack; false once the pack's
  // stamps are of the wanted kind (later packets add nothing).
  bool TakePacketStamps(PackStamps *found, const PacketStamps &stamps) const;
  // The last stamps and the clock of the pack being written (FixOffsets).
  void NotePackClock(const PackStamps &stamps, int64_t scr);
  // DVD: the first anchor after the navigation pack at `pack`, within its
  // video object unit and the buffer.
  bool FindUnitAnchor(const uint8_t *data, size_t size, size_t pack, PackStamps *anchor) const;
  // Rewrites the pack at `pack` with the current offsets; answers where its
  // walk ended, or the packet that would end past `room` (the packets
  // before it rewritten, the pack's clock too).
  PacketWalk RewritePack(uint8_t *data, size_t size, size_t pack, int64_t room);
  // Rewrites the stamps of the packets from `pos` on, up to the next pack
  // or other start code; stops before a packet that would end past `room`.
  PacketWalk RewritePackets(uint8_t *data, size_t size, size_t pos, int64_t room);
  // Answers the stamps as they were.
  PacketStamps RewritePacketStamps(uint8_t *data, size_t size, size_t packet);
  void RewriteNavigationFields(uint8_t *data, size_t size, size_t pack, int64_t scr);
  // The pack's clock reference (90 kHz base), in the pack's own form.
  static int64_t ReadPackScr(const uint8_t *data, size_t size, size_t pack);

  // The cut (pack/ps_split_cut.cpp).
  // A split at `cut` whose straddling packets are split too (pack/mpeg_cut_edges.h),
  // looking at the packets in [cut, available). While a stream's first access
  // unit behind the cut is not in sight and more bytes follow, the bytes
  // before the cut go out and the split waits for the next write.
  bool SplitAtCut(uint8_t *data, uint32_t *length, size_t available, size_t cut, DWORD hint, CVolumeSetView set,
                  const char *what);
  // The next write's first byte is the pending split.
  bool TakePendingSplit(uint8_t *data, uint32_t *length, DWORD hint, CVolumeSetView set);
  // The streams whose edges a cut keeps whole: the followed video stream and
  // the audio streams met so far.
  std::vector<EdgeStream> EdgeStreams() const;
  // Notes an audio stream of the packet at `pos` (mpeg.audioIds).
  void NoteAudioStream(const uint8_t *data, size_t size, size_t pos);
  // At the first split: the captured parameter sets and an access unit
  // delimiter go to the stored header, one video packet in a pack of its
  // own behind the pack and system headers, so that every later volume
  // starts with them (also where the stream repeats them at some random
  // access points and not at others; a decoder takes a repeated set as it
  // is). Each cut stamps the packet (StampParameterSets).
  void StoreParameterSets(CVolumeSetView set);
  // After a cut: the stored parameter sets take the stamps of the followed
  // video stream's first packet at or behind `cut` in `data`.
  void StampParameterSets(const uint8_t *data, size_t size, size_t cut);
  // After a cut inside a pack: the first time-stamped packet of each audio
  // stream before the next pack opens a pack of its own where a padding
  // packet directly in front of it has room for a pack header (a copy of
  // the stored one with the clock of the pack the cut lies in).
  void OpenAudioPacks(uint8_t *data, size_t size, size_t cut);

  // Random access (pack/ps_split_random_access.cpp).
  //
  // Until the followed video stream's codec is known: learns it from the
  // pack at `pack` (its program stream map, or its first video payload).
  void NoteVideoStream(const uint8_t *data, size_t size, size_t pack);
  // The packet of the followed video stream in which an access unit a
  // decoder can start from opens inside the pack at `pack`; kNoUnit when
  // none does, with `undecided` set when the buffer ends before the picture
  // of an access unit that opens in the pack (its headers may open it in
  // one pack and its picture follow in the next). The buffer is scanned
  // once for all its packs (randomAccess).
  size_t RandomAccessPacket(const uint8_t *data, size_t size, size_t pack, bool *undecided);
  // Whether random access is told by the followed video stream's access
  // units (not by navigation packs or audio stamps).
  bool FollowsVideoAccessUnits() const;
  // H.264 and HEVC: feeds the followed video stream's packets of the pack at
  // `pack` to the parameter set capture, until the sets are complete.
  void NoteParameterSets(const uint8_t *data, size_t size, size_t pack, CVolumeSetView set);

  CStreamValidationBase &trace;
  DWORD format = 0;
  MpegSplitState mpeg;
  uint32_t probeCount = 0;
  // The stored header: headerLength bytes of headerBuffer.
  CKorByteBuffer headerBuffer;
  uint32_t headerLength = 0;
  // Where in the stored header the packet of parameter sets begins
  // (kNoUnit while it holds none), and the bytes its header keeps for stamps.
  size_t setsPacketAt = kNoUnit;
  static constexpr uint8_t kSetsStampRoom = 10;
  // The access units of the buffer being scanned near the boundary.
  CRandomAccessIndex randomAccess;
  // The tail of the volume being left (SplitAtCut), and the one handed to
  // the extended file last (kept until it is written).
  std::vector<uint8_t> volumeTail;
  std::vector<uint8_t> tailHandedOut;
};
