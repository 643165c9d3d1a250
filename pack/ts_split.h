// Split points of an MPEG transport stream (188-byte packets, or 192 with
// an arrival time prefix).
//
// The splitter walks whole packets, follows the PAT and the PMT of every
// program it lists, and keeps the latest of each with each program's latest
// video parameter sets. Near the boundary it shortens a write to end just
// before the first packet of a video access unit of the first program a
// decoder can start from. Every later volume begins with the stored PAT and
// every PMT it lists, in its order (exact copies, so a reader sees each once
// more with the same counter, which the format allows, and then the stream's
// own next one continues it) and, for each program's H.264 or HEVC video,
// with one PES of its latest parameter sets whose counter runs into the
// stream's next packet. That PES carries the time stamps of the access unit
// it opens (PTS, and DTS where that unit has one), so that demultiplexers
// which start a stream's clock at its first PES take it; its header has
// room for both stamps whatever the unit carries (stuffing fills what is
// unused). Where that unit carries its own parameter sets, null packets of
// the PES's count stand in for it. Last comes one packet for each other
// stream of every program, in PAT order (see the audio at the cut below). So the
// head's size depends on the parameter sets and the program map alone and
// stays one size over the set, as the extended file needs for its
// positions.
//
// A program without video is cut at the first packet of any PES of its
// streams. Otherwise the room left decides what a cut may be, so that the
// last choice still lands inside the 4 MiB reserve:
//   room >= 2 MiB   only a random access point, the last that fits
//                   (pack/random_access_spacing.h);
//   room >= 1 MiB   also the start of any video PES;
//   below           any packet boundary (a write boundary where the bytes
//                   show no packets).
// Once the video's spacing of random access points is known, the two lower
// bands shrink into its margin (CRandomAccessSpacing::FallbackRoom).
// A write holds at most the staging ring (256 KiB), so each band sees
// several writes before the next begins. Bytes between packets that are no
// packets pass as they are, unless they would cross the boundary: the
// volume then ends where they begin (or at the write), a cut by size.
//
// At a cut, packets of another stream whose PES began before the cut are
// moved in front of it (each stream's own order kept), so that no volume
// begins a stream inside a PES; so are the audio PES behind the cut whose
// first frame plays more than one frame before the video's first picture
// there. The last of those, where it holds frames that still play at the
// picture, is split at the first of them (pack/ts_audio_split.h): its first
// part goes in front, its second part opens the next volume's head in the
// place the head keeps for each other stream (a null packet where nothing
// is split). The other programs' video must begin at a random access point
// of its own as well: their packets before it (and those of their other
// streams, up to the PES that starts there) are moved in front of the cut
// too, and their audio behind it is handled as the first program's against
// their own picture there. What lies beyond the write stays cut where it
// is; for another program whose point the write does not show, the write
// takes only what certainly ends the volume (the packets moved in front:
// that program's whole pictures behind the cut, and nothing when there are
// none), so that the staging ring offers more behind the cut, and once the
// ring lets its bytes go that program keeps the plain cut from its last
// picture start in the write on, traced.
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
#include "pack/random_access_spacing.h"
#include "pack/ts_audio_split.h"
#include "pack/stream_splitter.h"

// A stream whose packets may move in front of a cut: the first of its
// packets that stays behind the cut, once decided.
struct CTsSplitterOpenPes {
  static constexpr size_t kNoPes = SIZE_MAX;
  uint16_t pid;
  size_t nextStart;
  bool decided;
  size_t firstStart = kNoPes;  // its first PES start behind the cut
  size_t lastEarly = kNoPes;   // its last PES passed over as playing early
  bool beyond = false;         // its place may lie beyond the buffer
};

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
  // The first program's, which the cut follows.
  uint16_t PmtPid() const { return programs.empty() ? kNullPid : programs.front().pmtPid; }
  const ProgramMap &Map() const { return map; }
  const std::vector<uint8_t> &ParameterSets() const { return programs.empty() ? noSets : programs.front().parameterSets; }
  // Every program the PAT lists, in its order.
  size_t ProgramCount() const { return programs.size(); }
  const ProgramMap &MapOf(size_t program) const { return programs[program].map; }
  const std::vector<uint8_t> &ParameterSetsOf(size_t program) const { return programs[program].parameterSets; }

 private:
  enum class Band { kRandomAccess, kPesStart, kAnyPacket };
  Band BandAt(int64_t room) const;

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

  // One program as the splitter follows it: its PMT, the latest packet of
  // it, and its video's latest parameter sets.
  struct Program {
    uint16_t pmtPid = kNullPid;
    ProgramMap map;
    std::vector<uint8_t> pmtPacket;
    // The head of the video PES being written, up to its first picture.
    std::vector<uint8_t> unitHead;
    bool unitHeadOpen = false;
    int64_t unitHeadAt = 0;  // where its PES began, in trackedBytes
    std::vector<uint8_t> parameterSets;
    int64_t lastPcr = -1;  // the 90 kHz base of its latest PCR; -1 before one
  };

  // Follows one packet that is written now: PSI, counters, parameter sets.
  // Most packets only move their stream's counter.
  void Track(const uint8_t *packet, const TsPacket &fields) {
    const int64_t at = trackedBytes;
    trackedBytes += layout.packetBytes;
    if (fields.hasPcr) {
      for (Program &program : programs) {
        if (fields.pid == program.map.pcrPid) program.lastPcr = fields.pcrBase;
      }
    }
    if (!fields.hasPayload) return;
    lastContinuity[fields.pid] = fields.continuity;
    if (fields.unitStart && (fields.pid == kPatPid || ProgramOfPmt(fields.pid) != nullptr)) {
      TrackTables(packet, fields);
      return;
    }
    for (Program &program : programs) {
      if (fields.pid == program.map.videoPid && program.map.videoCodec != VideoCodec::kUnknown) {
        TrackVideoPayload(program, packet + fields.payload, layout.packetBytes - fields.payload, fields.unitStart, at);
      }
    }
  }
  // H.264 and HEVC carry parameter sets a later volume's header repeats.
  static bool HasParameterSetsToFollow(const ProgramMap &map) {
    return map.videoCodec == VideoCodec::kH264 || map.videoCodec == VideoCodec::kHevc;
  }
  Program *ProgramOfPmt(uint16_t pid) {
    for (Program &program : programs) {
      if (program.pmtPid == pid) return &program;
    }
    return nullptr;
  }
  // The program association table, or a program map table, of a packet
  // that starts a section.
  void TrackTables(const uint8_t *packet, const TsPacket &fields);
  // The head of each video PES: the first program's random access points
  // go to the spacing, H.264's and HEVC's parameter sets are kept. `at` is
  // where the packet lies among the packets followed.
  void TrackVideoPayload(Program &program, const uint8_t *payload, size_t size, bool unitStart, int64_t at);
  // The PES of `pid` that starts at `pos`: its first bytes gathered from
  // the buffer; answers whether they decide what the access unit is.
  bool GatherUnitHead(const uint8_t *data, size_t size, size_t pos, uint16_t pid, VideoCodec codec,
                      std::vector<uint8_t> &out) const;
  // Plans what moves in front of `cut`: the rest of every other stream's
  // open PES, and every other program's packets before its video's next
  // random access point; each program's audio PES that straddles its
  // picture at the cut is to be split (`splits`). `complete` is false when
  // an end lies beyond the buffer.
  void PlanOpenPes(const uint8_t *data, size_t size, size_t cut, std::vector<CTsSplitterOpenPes> &open,
                   bool *complete, std::vector<TsAudioSplit> &splits);
  // The bytes of the packets in [cut, end) that the plan moves, and that end.
  size_t MovedBytes(const uint8_t *data, size_t size, size_t cut, const std::vector<CTsSplitterOpenPes> &open,
                    size_t *end) const;
  // For each stream whose packets may move: the first packet that stays
  // behind the cut (its next PES start, or for another program's video its
  // next random access point).
  using OpenPes = CTsSplitterOpenPes;
  // Another program's streams at a cut: each one's first packet that stays
  // behind it; all undecided (the plain cut) when its video's random access
  // point lies beyond the buffer, and for a PES open at that point whose
  // end lies beyond, the point itself (`*complete` false in both cases).
  // Past audio that plays more than one frame before the picture at that
  // point, the last such PES to be split (`splits`), as for the first
  // program.
  // The first program's other streams at a cut: each one's first packet
  // that stays behind it (its next PES start; past audio that plays more
  // than one frame before the picture at the cut, when the buffer shows it).
  void FindFirstProgramPesStarts(const uint8_t *data, size_t size, size_t cut, std::vector<OpenPes> &open) const;
  void PlanOtherProgram(const uint8_t *data, size_t size, size_t cut, const ProgramMap &other,
                        std::vector<OpenPes> &open, bool *complete, std::vector<TsAudioSplit> &splits);
  // Whether the packet at `at` belongs to a PES open at the cut.
  static bool BelongsInFront(const std::vector<OpenPes> &open, size_t at, const TsPacket &fields);
  // Moves the packets in [cut, end) that belong in front of the cut there;
  // answers the new cut.
  size_t MoveOpenPesInFront(uint8_t *data, size_t cut, size_t end, const std::vector<OpenPes> &open);
  void BuildHeader(const uint8_t *data, size_t size, size_t cut);
  // One packet per other stream of every program: the second part of
  // its audio PES split at the cut (`audioHeads`), else a null packet, so
  // the head keeps one size.
  void AppendAudioSlots(const uint8_t *data, size_t size, size_t cut);
  // Appends one program's parameter-set PES to the header.
  void AppendParameterSets(const Program &program, const uint8_t *data, size_t size, size_t cut);
  // One packet of the program's PCR PID carrying only its latest PCR, so
  // that a reader knows the clock before the first stamped PES of a volume
  // (a multiplexer may write a PCR only every few PES); a null packet when
  // no PCR is known yet: the head keeps one size. Its counter, which a
  // packet without payload does not move, is set once the head is whole.
  // Answers whether it is a clock packet (not a null one).
  bool AppendClockPacket(const Program &program, const uint8_t *data, size_t size, size_t cut);
  // The counters of the head's clock packets at `clocks`: that of the next
  // packet with payload of their PID (in the head, else in the buffer) less
  // one.
  void SetClockCounters(const std::vector<size_t> &clocks, const uint8_t *data, size_t size, size_t cut);
  // A packet for the head, stuffing but for the arrival time (M2TS) of the
  // packet at the cut it stands before.
  std::vector<uint8_t> HeadPacket(const uint8_t *data, size_t size, size_t cut) const;
  // `packet` (from HeadPacket) made a null packet and added to the head.
  void AppendNullPacket(std::vector<uint8_t> &packet);
  // Appends `pes` to the header in packets of `pid` whose counters run into
  // `next_continuity` (the stream's next packet's), before the packet at
  // `cut`; for the null PID, as many null packets.
  void AppendPesPackets(const std::vector<uint8_t> &pes, uint16_t pid, const uint8_t *data, size_t size, size_t cut,
                        int next_continuity);
  bool IsOtherStream(uint16_t pid) const;

  TsLayout layout;
  uint32_t residue;            // bytes still to come of a packet begun in an earlier write
  std::vector<uint8_t> carry;  // that packet's bytes so far
  std::vector<Program> programs;  // as the PAT lists them
  ProgramMap map;                 // the first program's, which the cut follows
  std::vector<uint8_t> patPacket;
  std::array<int16_t, 8192> lastContinuity;  // -1 = none yet
  static const std::vector<uint8_t> noSets;
  // Other programs the last PlanOpenPes left at the plain cut (their
  // random access point beyond the buffer), and those that more bytes would
  // place better (that, or a PES open at the point ending beyond).
  size_t plainCutPrograms = 0;
  size_t waitingPrograms = 0;
  // Whether a stream of the first program would begin better with more
  // bytes (no PES start of it shown, or audio that plays early up to the
  // buffer's end).
  bool firstProgramWaits = false;
  // Bytes of the packets followed so far, and the spacing of the first
  // program's video random access points over them.
  int64_t trackedBytes = 0;
  CRandomAccessSpacing spacing;
  std::vector<uint8_t> header;
  std::vector<uint8_t> scratch;
  // The second parts of the audio PES split at the cut being made, by PID.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> audioHeads;
};
