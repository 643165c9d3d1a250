// The AVI side of the pack manager's write dispatch (family 0x2000): the
// probe that learns the header space the multiplexer reserved, the walk
// that follows the chunk structure of every write, and the records the
// volume rebuild patches from (pack/avi_rebuilder.h).
//
// The header space is left as a gap at the head of every later volume,
// which begins with a copy of the first volume's header area as it stands
// (VolumeHeader). A write's chunks are reckoned from where the write really
// lands in the logical stream (pack/avi_tracker_walk.cpp explains the walk).
// A split point leaves room behind the volume's data for the indexes the
// rebuild gives it; one chosen away from the boundary becomes a roll-over
// request through the set's view.
//
// The tracker moves the AVI bits of the pack manager's state word (the
// header space known, the lock) and reads its phase; it is called only from
// the extended file's Write, inside its exclusive lock, and from the pack
// manager's Seek, Read and Write.
#pragma once

#include <cstdint>

#include "extfile/volume_set_view.h"
#include "pack/avi_records.h"
#include "pack/avi_tracking_state.h"
#include "pack/pack_state.h"
#include "pack/stream_splitter.h"
#include "riff/kor_buffer.h"
#include "trace/stream_validation_file.h"

class CAviTracker : public CStreamSplitter {
 public:
  // `state` is the pack manager's state word, `set` the volume set whose
  // first volume's header area later volumes copy.
  CAviTracker(PackState &state, CStreamValidationFile &trace, CVolumeSetView set);

  // The seek bookkeeping and the walk's state are cleared; the records and
  // the header-area copy stay.
  void Reset() override;
  // WalkAviChunks over `view`.
  bool Scan(uint8_t *data, uint32_t *length, bool nearBoundary, DWORD hint, CVolumeSetView view) override;
  // While tracking an open set: a copy of the first volume's header area as
  // it stands (null when it cannot be read); else null.
  const uint8_t *VolumeHeader(uint32_t *size) override;
  // The reserved header size (0 until the probe took it).
  uint32_t VolumeHeaderSize() override { return headerLength; }

  // Probing: takes the first write's seek position as the reserved header
  // size; true while that is still 0 (not done).
  BOOL ProbeAviHeader(DWORD position);
  // Follows the chunks of one write, reckoned from where the write really
  // lands (the view's WritePosition()), records the positions the rebuild
  // patches, collects standard index entries, data chunks and the key-frame
  // flags of the multiplexer's indexes, renames "idx1" to "JUNK" in the
  // caller's bytes and may lower `length` to a split point (answering true).
  // A split point chosen without `nearBoundary` is asked of the set as a
  // roll-over (CVolumeSetView::RequestRollOverAt). False while finalizing.
  BOOL WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary, CVolumeSetView view);
  // The main header arrived: 0x0100 becomes 0x0200. False unless tracking.
  BOOL LockStream();
  // A volume ends at the first chunk that can open one once it holds
  // `frames` video frames (0: no limit), as a wanted split does.
  void SetVolumeFrames(int64_t frames) { volumeFrames = frames; }

  // The seek bookkeeping. A seek remembers the position reached and its
  // distance from the one before; a read or write of any other length than
  // that distance drops the bytes owed to a chunk.
  void NoteSeek(int64_t position);
  void NoteTransfer(DWORD length);
  int64_t LastSeekPosition() const { return avi.lastSeekPosition; }
  int64_t LastSeekDistance() const { return avi.lastSeekDistance; }
  // Bytes of a chunk begun in an earlier write that are still to come.
  uint32_t PendingChunkBytes() const { return avi.pendingChunkBytes; }

  // What the rebuild works from.
  AviRecords &Records() { return records; }
  const AviRecords &Records() const { return records; }
  // The "avih" and "dmlh" chunks' positions, 0 = not seen.
  int64_t MainHeaderPosition() const { return avi.mainHeaderPosition; }
  int64_t ExtendedHeaderPosition() const { return avi.extendedHeaderPosition; }

 private:
  // Acts on one whole chunk header (and its data, for "ix##" and "idx1")
  // that lies at `position`; `bytes` holds `available` bytes from its first
  // byte.
  void ActOnAviChunk(unsigned char *bytes, uint32_t available, int64_t position, bool idAvailable,
                     CVolumeSetView view);
  void NoteDataChunk(const unsigned char *bytes, uint32_t available, int64_t position, const RiffChunkInfo &info,
                     CVolumeSetView view);
  void NoteStandardIndex(unsigned char *bytes, uint32_t available, int64_t position, const RiffChunkInfo &info);
  // The key-frame flags of the multiplexer's own "idx1" and standard index
  // entries among the `available` bytes of the chunk at `bytes`, noted in
  // the ledger for the indexes the rebuild writes.
  void NoteOldIndexFlags(const BYTE *bytes, uint32_t available);
  void NoteStandardIndexFlags(const BYTE *bytes, uint32_t available);

  // The walk's steps (pack/avi_tracker_walk.cpp).
  //
  // The bytes of the next contiguous write that complete an assembled chunk;
  // answers the offset in the write where the walk goes on, or L and more
  // when the whole write is taken.
  uint64_t ContinueAssembly(const BYTE *data, uint32_t length, int64_t landing, CVolumeSetView view);
  // Where the walk of a write landing at `landing` starts: past the bytes
  // owed to a chunk or an assembly the write completes, 0 for a write that
  // does not continue the appended data. Clears `walking` when the write
  // is taken by an assembly (`assembling` then tells whether it goes on).
  uint64_t ResumeWalk(const BYTE *data, uint32_t total, int64_t landing, bool &walking, bool &assembling,
                      CVolumeSetView view);
  // A chunk that could open a volume lies at `position`: widens the span
  // expected between two of them.
  void NoteOpener(int64_t position);
  // A split point at logical `cut`, chosen for the chunk at `chunk`: the
  // walk goes on there with the next write.
  void CutWalk(int64_t cut, int64_t chunk);
  // Where the chunks of the volume being written begin: the first
  // volume's behind its header area.
  int64_t CurrentChunksStart(CVolumeSetView view) const;
  // The index room counts below are for the volume being written: fresh
  // ones when it is a new volume.
  void SyncIndexRoom(CVolumeSetView view);
  // Whether a chunk of `stream` begins a new run of its stream in the
  // current form (one more standard index).
  bool OpensIndexRun(uint16_t stream) const;
  // Starts assembling the chunk at `offset` from its first `have` bytes.
  void StartAssembly(const BYTE *data, uint32_t have, int64_t position, uint32_t need);

  struct WalkStep;
  // A stream data chunk's end must land on the next chunk. When it lands
  // on bytes that are no chunk, or the write shows a chain of chunks inside
  // the bytes it claims, its size was wrong: the walk goes on at the next
  // chunk and the size is corrected to reach it, so that the chunks it
  // claimed are walked, indexed and split at like any others. Answers the
  // chunk's extent, corrected or not.
  uint64_t CheckChunkEnd(WalkStep &walk, BYTE *data, uint64_t extent);
  // The same for the open chunk begun in an earlier write (AviWalkState),
  // whose end lies at `end` of this write (or beyond); answers where the
  // walk of the write starts.
  // A next chunk whose header the last write's end cut is put together
  // (an assembly begun).
  uint64_t CheckOpenChunkEnd(const BYTE *data, uint32_t total, int64_t landing, uint64_t end);
  // The chunk at `position` reaches the next chunk `distance` bytes on: its
  // size in `header` when the write holds it, else in the ledger and the
  // list the rebuild writes from. One trace line.
  void CorrectChunkSize(BYTE *header, int64_t position, uint64_t distance);
  // Whether a chunk of `stream` with `extent` is more than twice as long as
  // any of its stream whose end was seen right; NoteTrustedSize counts one
  // that was.
  bool SizeStandsOut(uint16_t stream, uint64_t extent) const;
  void NoteTrustedSize(uint16_t stream, uint64_t extent);
  // One chunk of the walk, at `walk.offset` of the write: acts on it, or
  // answers true when a split point goes before it (`length` lowered).
  bool StepChunk(WalkStep &walk, BYTE *data, DWORD *length, BOOL nearBoundary, CVolumeSetView view);
  // Whether the data chunk at `walk.offset` is a split point: the cut
  // goes before it (or before the lists that open it).
  bool SplitsBeforeChunk(const WalkStep &walk, const BYTE *data, uint64_t extent, uint32_t code,
                         uint64_t available);
  // A chunk whose header or entries the write cuts: assembled from the next
  // writes when the write carries the walk's state; else an index is acted
  // on as far as it goes. The walk of this write ends there.
  void HoldCutChunk(WalkStep &walk, BYTE *data, uint32_t need, uint32_t code, CVolumeSetView view);
  // The end of a walk that found no split point: cut by size when the
  // write would carry the volume past its limit; else the state the next
  // write resumes from.
  BOOL FinishWalk(const WalkStep &walk, const BYTE *data, DWORD *length, BOOL nearBoundary);

  PackState &state;
  CStreamValidationFile &trace;
  // The set whose first volume VolumeHeader copies from; the walk sees the
  // set through the view each write hands it.
  CVolumeSetView set;
  uint32_t headerLength;
  AviTrackingState avi;
  AviRecords records;
  // The bytes of a chunk being assembled across writes (AviWalkState).
  CKorByteBuffer walkAssembly;
  // The first volume's header area as VolumeHeader last read it.
  CKorByteBuffer aviHeaderArea;
  int64_t volumeFrames = 0;
};
