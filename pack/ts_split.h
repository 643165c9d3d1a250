// Split points of an MPEG transport stream (188-byte packets, or 192 with
// an arrival time prefix).
//
// The splitter walks whole packets, follows the PAT and the PMT, and keeps
// the latest of each with the video stream's latest parameter sets. Near the
// boundary it shortens a write to end just before the first packet of a
// video access unit a decoder can start from. Every later volume begins
// with the stored PAT and PMT packets (exact copies, so a reader sees each
// once more with the same counter, which the format allows, and then the
// stream's own next one continues it) and, for H.264 and HEVC, with one PES
// of the latest parameter sets whose counter runs into the cut packet's.
//
// A program without video is cut at the first packet of any PES of its
// streams. Otherwise the room left decides what a cut may be, so that the
// last choice still lands inside the 4 MiB reserve:
//   room >= 2 MiB   only a random access point;
//   room >= 1 MiB   also the start of any video PES;
//   below           any packet boundary (a write boundary where the bytes
//                   show no packets).
// A write holds at most the staging ring (256 KiB), so each band sees
// several writes before the next begins. Bytes between packets that are no
// packets pass as they are, unless they would cross the boundary: the
// volume then ends where they begin (or at the write), a cut by size.
//
// At a cut, packets of another stream whose PES began before the cut are
// moved in front of it (each stream's own order kept), so that no volume
// begins a stream inside a PES; so are the audio PES behind the cut whose
// first frame plays more than one frame before the video's first picture
// there. A PES whose end lies beyond the write stays cut where it is.
//
// Clocks are left alone: a transport stream keeps its own PCR, PTS and DTS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "media/ts_packets.h"
#include "media/ts_psi.h"
#include "pack/stream_splitter.h"

// The room below which the scan takes any video PES start, and any packet
// boundary.
constexpr int64_t kTsPesStartRoom = 2ll << 20;
constexpr int64_t kTsAnyPacketRoom = 1ll << 20;

class CTsSplitter final : public CStreamSplitter {
 public:
  CTsSplitter();

  void Reset() override;

  // One write: `*length` bytes at `data`, rewritten in place where packets
  // move in front of a cut. Answers true when `*length` was lowered to a
  // split point; otherwise `*length` is what may be written now: all of it
  // away from the boundary and with `flush`, whole packets near it. `room`
  // is what the current volume still takes, the reserve included.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room);
  // The same for the pack manager: the hint's release is the flush, and the
  // room is the set's (no boundary without an open set).
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView set) override {
    return Scan(data, length, nearBoundary, hint != kHintMoreFollows, RoomOf(set));
  }

  // What goes at the head of the volume after the last split; empty before.
  const std::vector<uint8_t> &VolumeHeader() const { return header; }
  const uint8_t *VolumeHeader(uint32_t *size) override { return HeaderBytes(header, size); }
  uint32_t VolumeHeaderSize() override { return static_cast<uint32_t>(header.size()); }

  const TsLayout &Layout() const { return layout; }
  uint16_t PmtPid() const { return pmtPid; }
  const ProgramMap &Map() const { return map; }
  const std::vector<uint8_t> &ParameterSets() const { return parameterSets; }

 private:
  enum class Band { kRandomAccess, kPesStart, kAnyPacket };
  static Band BandAt(int64_t room);

  // The steps of Scan. Each answers Scan's answer when it ends the scan
  // (with `length` set), nothing when the scan goes on.
  //
  // The rest of a packet begun in an earlier write; answers where this
  // write's own packets begin.
  size_t TakeCarriedPacket(const uint8_t *data, size_t size);
  // The packet size and where packets begin, from the write's first bytes.
  std::optional<bool> LearnLayout(const uint8_t *data, size_t size, size_t *pos, uint32_t *length,
                                  bool nearBoundary, bool flush, int64_t room);
  // Near the boundary: whether the packet at `pos` starts the next volume
  // (or the scan waits for more bytes to tell). `head` is scratch space.
  std::optional<bool> CutAtPacket(uint8_t *data, size_t size, size_t pos, const TsPacket &fields, uint32_t *length,
                                  bool flush, int64_t room, std::vector<uint8_t> &head);

  // Follows one packet that is written now: PSI, counters, parameter sets.
  // Most packets only move their stream's counter.
  void Track(const uint8_t *packet, const TsPacket &fields) {
    if (!fields.hasPayload) return;
    lastContinuity[fields.pid] = fields.continuity;
    if (fields.unitStart && (fields.pid == kPatPid || fields.pid == pmtPid)) {
      TrackTables(packet, fields);
    } else if (fields.pid == map.videoPid && HasParameterSetsToFollow()) {
      TrackVideoPayload(packet + fields.payload, layout.packetBytes - fields.payload, fields.unitStart);
    }
  }
  // H.264 and HEVC carry parameter sets a later volume's header repeats.
  bool HasParameterSetsToFollow() const {
    return map.videoCodec == VideoCodec::kH264 || map.videoCodec == VideoCodec::kHevc;
  }
  // The program association table, or the program map table, of a packet
  // that starts a section.
  void TrackTables(const uint8_t *packet, const TsPacket &fields);
  void TrackVideoPayload(const uint8_t *payload, size_t size, bool unitStart);
  // The video PES that starts at `pos`: its first bytes gathered from the
  // buffer; answers whether they decide what the access unit is.
  bool GatherUnitHead(const uint8_t *data, size_t size, size_t pos, std::vector<uint8_t> &out) const;
  // Moves the rest of every other stream's open PES in front of `cut`;
  // answers the new cut. `complete` is false when a PES's end lies beyond
  // the buffer.
  size_t KeepOpenPesBefore(uint8_t *data, size_t size, size_t cut, bool *complete);
  // For each other stream: where its next PES starts after the cut, or
  // the cut when its first packet after the cut starts one already.
  struct OpenPes {
    static constexpr size_t kNoPes = SIZE_MAX;
    uint16_t pid;
    size_t nextStart;
    bool decided;
    size_t firstStart = kNoPes;  // its first PES start behind the cut
  };
  // Whether the packet at `at` belongs to a PES open at the cut.
  static bool BelongsInFront(const std::vector<OpenPes> &open, size_t at, const TsPacket &fields);
  // Moves the packets in [cut, end) that belong in front of the cut there;
  // answers the new cut.
  size_t MoveOpenPesInFront(uint8_t *data, size_t cut, size_t end, const std::vector<OpenPes> &open);
  void BuildHeader(const uint8_t *data, size_t size, size_t cut);
  // Appends `pes` to the header in video packets whose counters run into
  // `next_continuity` (the next video packet's), before the packet at `cut`.
  void AppendPesPackets(const std::vector<uint8_t> &pes, const uint8_t *data, size_t size, size_t cut,
                        int next_continuity);
  bool IsOtherStream(uint16_t pid) const;

  TsLayout layout;
  uint32_t residue;            // bytes still to come of a packet begun in an earlier write
  std::vector<uint8_t> carry;  // that packet's bytes so far
  uint16_t pmtPid;
  ProgramMap map;
  std::vector<uint8_t> patPacket;
  std::vector<uint8_t> pmtPacket;
  std::array<int16_t, 8192> lastContinuity;  // -1 = none yet
  // The head of the video PES being written, up to its first picture.
  std::vector<uint8_t> unitHead;
  bool unitHeadOpen;
  std::vector<uint8_t> parameterSets;
  std::vector<uint8_t> header;
  std::vector<uint8_t> scratch;
};
