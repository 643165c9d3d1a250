// The stream-aware extended file the sink writes through.
//
// CPackManager knows the kind of stream being written (its stream format
// code) and takes part in every write through the extended file's hooks:
//
// - MPEG program streams (families 0x0100, 0x0200, 0x0400): a probe learns
//   the stream's reference time stamps and keeps its opening pack and system
//   header; then, while the current volume is nearly full, a scan shortens
//   the write to end just before a pack that can start a volume. Every later
//   volume begins with the stored header and that pack, and all clock
//   references and time stamps after a cut are shifted so that each volume
//   starts at the first volume's time (CPsSplitter, pack/ps_split.h).
// - AVI (family 0x2000): the header space reserved by the multiplexer is
//   left as a gap at the head of every later volume; the chunk structure is
//   followed while written and the volumes are rebuilt at the end
//   (CAviTracker, pack/avi_tracker.h; CAviRebuilder, pack/avi_rebuilder.h).
// - MPEG transport streams (0x0202, 0x0802): cut at packets that start a
//   video access unit a decoder can start from (pack/ts_split.cpp).
// - Elementary streams (the program video and audio codes when the bytes
//   hold no packs, 0x0803, AC-3): cut at access units a decoder can start
//   from and at audio frame starts (pack/es_split.cpp).
// - Fragmented MP4 (0x1012): cut at movie fragments that open on a sync
//   sample; every later volume begins with the initialization segment
//   (pack/mp4_split.h).
// - Matroska and WebM (0x1010, 0x1011): cut at Clusters and key frames,
//   every later volume opening with a copy of the stream's head
//   (pack/mkv_split.h); the Cluster a cut divides is patched in the volume
//   it stays in.
// - Everything else passes through: the extended file splits by size alone.
//
// Each hook goes to the splitter of the stream's family (the route, looked
// up from the stream format code when it is set; an elementary stream under
// a program code takes its route at the first write). The phase and flags
// are the manager's own (pack/pack_state.h).
//
// The hooks are called only from the extended file's Write, inside its
// exclusive lock, so the probing, timing and tracking members need no lock of
// their own.
#pragma once

#include <cstdint>
#include <vector>

#include "extfile/extended_file.h"
#include "pack/avi_tracker.h"
#include "pack/es_split.h"
#include "pack/mp4_split.h"
#include "pack/mkv_split.h"
#include "pack/pack_state.h"
#include "pack/position_list.h"
#include "pack/ps_split.h"
#include "pack/split_schedule.h"
#include "pack/split_warnings.h"
#include "pack/stream_splitter.h"
#include "pack/ts_split.h"
#include "media/stream_format.h"
#include "riff/kor_buffer.h"
#include "riff/riff_index_base.h"
#include "trace/stream_validation_file.h"

// Which splitter takes a stream's writes.
enum class SplitRoute : uint8_t {
  kNone,        // passed through: the extended file splits by size alone
  kProgram,     // CPsSplitter
  kTransport,   // CTsSplitter
  kElementary,  // CEsSplitter
  kAvi,         // CAviTracker, and CAviRebuilder at the end
  kMp4,         // CMp4Splitter
  kMatroska,    // CMkvSplitter
};

class CPackManager : public CUtilExtendedFile {
 public:
  CPackManager();
  ~CPackManager() override;

  // Clears pendingChunkBytes unless `length` equals lastSeekDistance; rolls
  // over to a new volume where the AVI walk cut the write away from the
  // boundary (RollOverWhereRequested).
  BOOL Write(const void *data, DWORD length, DWORD *written, int64_t reserved, BOOL reserveMargin,
             DWORD hint) override;
  BOOL Read(void *buffer, DWORD length, DWORD *read) override;
  // Stores the code and chooses the phase: probing for the MPEG program
  // codes and AVI, scanning for transport streams, 0x0803 and AC-3,
  // pass-through for the other containers; any other code (0 and the MPEG-4
  // program stream included) leaves 0x8004 with code 0 and answers false.
  BOOL SetStreamFormat(DWORD code) override;
  // 0x8001 (probe) or 0x8004, timing and tracking values cleared (a split
  // request too; the volume duration stays). The stored header's block and
  // the position lists stay.
  void ResetStreamState(BOOL probe) override;
  BOOL IsStreamAware(DWORD mode) override;
  DWORD GetVolumeHeaderSize() override;
  // The write dispatch: may lower `length` (never raise it) and answers
  // whether the extended file may roll over during this write.
  BOOL ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint) override;
  // The stored header (null when there is none); `size` gets the low 32 bits
  // of its block's allocated size.
  const BYTE *GetVolumeHeader(DWORD *size, BOOL flag) override;
  // The packets that end a volume cut inside access units (pack/ps_split_cut.cpp).
  const BYTE *GetVolumeTail(DWORD *size) override;
  BOOL IsSplitPending() override;
  // The base Seek, then the seek bookkeeping and the trace position.
  BOOL Seek(int64_t *position, int32_t *volume, int64_t *distance, int64_t *result,
            DWORD origin) override;

  // True when the volume set may be closed: at once for every family but
  // AVI; for AVI after the rebuild (run here when the stream is locked).
  // Matroska volumes are finished here, once (pack/mkv_finish.h).
  BOOL FinalizeVolumes();
  // Rebuilds the AVI volumes of a locked stream; false unless locked.
  BOOL CommitFinalization();

  // The state word (pack/pack_state.h), built from the typed state.
  DWORD State() const { return state.Word(); }
  DWORD FinalizationBits() const { return state.Word() & kStateFinalizationBits; }
  // The AVI rebuild ran and could not be done: the volumes keep the
  // multiplexer's headers (each later one a copy of the first's header area).
  bool RebuildFailed() const { return state.rebuildFailed; }
  // The program stream splitter, for what it learnt of the stream.
  const CPsSplitter &ProgramStream() const { return ps; }
  // The AVI side: the chunk walk's records and the seek bookkeeping.
  const CAviTracker &AviTracker() const { return aviTracker; }

  // Splits before the boundary (pack/split_schedule.h). The longest a
  // volume may last on the stream's own clock, in 100 ns units (0: no
  // limit; below 0 refused); it holds over streams. AVI counts its video
  // frames at the main header's frame duration.
  bool SetMaxVolumeDuration(int64_t duration);
  int64_t MaxVolumeDuration() const { return maxVolumeDuration; }
  // The next volume begins at the first random-access point at or after
  // logical `position` (a request with none before the boundary is taken
  // by the boundary's own cut).
  void RequestSplit(int64_t position) { schedule.Request(position); }
  const CSplitSchedule &Schedule() const { return schedule; }
  // The splitters' warnings, taken by the sink after every write.
  CSplitWarnings &Warnings() { return warnings; }

 private:
  // The probing and scanning of each route (ProcessData's phases).
  struct RouteHooks {
    BOOL (CPackManager::*probe)(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
    BOOL (CPackManager::*scan)(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  };
  static const RouteHooks &HooksOf(SplitRoute route);
  static SplitRoute RouteOf(DWORD code);
  // The splitter of the route, null for AVI and pass-through.
  CStreamSplitter *Splitter();
  // The first write of a stream under an elementary stream code shows
  // whether it is one (the bytes start with no pack and show frames): it
  // then takes the elementary route. False when the write passes through
  // (a scanned code whose bytes show none).
  bool ChooseElementaryRoute(const BYTE *data, DWORD length);
  BOOL ProbeProgram(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  BOOL ProbeAvi(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  BOOL ProbeNothing(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  BOOL ScanWithSplitter(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  BOOL TrackAvi(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  BOOL ScanNothing(BYTE *data, DWORD *length, BOOL nearBoundary, DWORD hint);
  // The phase after probing: scanning (with a header when the program
  // stream's header block exists, also one left by an earlier stream), or
  // tracking when an AVI header size was taken.
  void EndProbing();

  // The AVI walk of one write (CAviTracker::WalkAviChunks) for the AVI code
  // itself; any other code of the family passes.
  BOOL WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary);
  // Writes the Matroska splitter's patches into the volumes that hold their
  // positions; false when one could not be written.
  BOOL WriteMkvPatches();
  // `bytes` at physical `offset` of volume `index`'s file (also behind its
  // data), the file pointer put back.
  bool WriteIntoVolume(int32_t index, int64_t offset, const std::vector<uint8_t> &bytes);
  // Finishes the Matroska volumes at the end of the stream (once).
  bool FinishMkvVolumes();
  // Mends the last MP4 volume when the stream ended inside a fragment.
  bool FinishMp4Volumes();

  PackState state;
  SplitRoute route;
  // AVI and pass-through probing (the program stream splitter counts its
  // own).
  uint32_t probeCount;

  CStreamValidationFile trace;
  CSplitWarnings warnings;

  // The splitters (behind the trace, which they write to). The AVI tracker
  // keeps its records over a reset of the stream state.
  CPsSplitter ps;
  CAviTracker aviTracker;
  CTsSplitter tsSplitter;
  CEsSplitter esSplitter;
  CMp4Splitter mp4Splitter;
  CMkvSplitter mkvSplitter;
  // Whether the first write of an elementary stream code has been looked at.
  bool esChecked;
  // The Matroska volumes have been finished.
  bool mkvFinished;
  bool mp4Finished;
  // When a volume ends before the boundary, and the clock that tells.
  CSplitSchedule schedule;
  int64_t maxVolumeDuration = 0;
  // The clock of the route's stream, once the route is known.
  void FollowClock();
  // AVI: the video frames a volume may hold (0: no limit), from the main
  // header's frame duration.
  int64_t AviVolumeFrames();
  int64_t aviFrameMicroseconds = 0;
};
