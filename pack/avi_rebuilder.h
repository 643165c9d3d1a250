// The AVI volume rebuild: once the multiplexer has finished, every volume
// gets its own header area, RIFF and movi sizes, standard and super indexes
// and header counts, so that each volume plays by itself.
//
// It works from the tracker's records (pack/avi_records.h) and reaches the
// volumes only through the extended file's public volume operations. The
// pack manager runs one at CommitFinalization, outside the extended file's
// lock (each volume operation takes it).
#pragma once

#include <cstdint>

#include "extfile/extended_file.h"
#include "pack/avi_address.h"
#include "pack/avi_records.h"
#include "pack/avi_tracker.h"
#include "riff/kor_buffer.h"
#include "riff/riff_chunk_base.h"
#include "trace/stream_validation_file.h"

struct AviRebuildHeaders;
struct AviRebuildVolume;
struct AviChunkGroups;

class CAviRebuilder {
 public:
  CAviRebuilder(CUtilExtendedFile &file, CAviTracker &tracker, CStreamValidationFile &trace);

  // Gives every volume its own header area, RIFF and movi sizes, standard
  // and super indexes and header counts. False before changing anything but
  // the header-area copies when the stream's structure is unusable.
  BOOL RebuildAviVolumes();
  // Where the rebuild tells of chunks it gave up (none until set).
  void WarnTo(CSplitWarnings *sink) { warnings = sink; }
  // Copies the first volume's header area into every later volume; with
  // `replicate` the header-area chunks count as present in every volume.
  BOOL PrepareVolumes(BOOL replicate);
  // Reads the chunk at `address` of volume `volume` into `object`'s own
  // window: 16 bytes, then exactly the chunk's extent (12 for a known list).
  BOOL LoadChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address);
  // Writes `object`'s window back where LoadChunk found it; results ignored.
  void StoreChunk(CRiffChunkBase &object, int32_t volume, const AviAddress &address);
  // From `*iterator` on, the first address of `list` within [from, to]
  // (physical offsets in `volume`); with `stream` not -1 only one whose
  // chunk there carries that stream number. The list is in ascending order.
  BOOL FindNextPosition(const CAviAddressList &list, uint32_t *iterator, int64_t from, int64_t to,
                        int32_t volume, int32_t stream);

 private:
  // A volume's file bytes at a physical offset, also inside the last
  // header-area length of a later volume, which lies past its logical length.
  BOOL TransferVolumeBytes(int32_t volume, int64_t offset, void *buffer, DWORD length, bool write);
  // The addresses of `list` that lie in volume `volume`, by physical offset.
  void CollectVolumeAddresses(const CPositionList &list, int32_t volume, bool withHeaderArea,
                              CAviAddressList &out);
  // Where the header chunk recorded at logical `position` lies in `volume`;
  // false when the volume holds no copy of it.
  bool HeaderChunkAddress(int64_t position, int32_t volume, AviAddress &address);

  // The steps of RebuildAviVolumes: the records sorted, the header-area
  // copies made and the header chunks and super indexes loaded from the
  // first volume (false when unusable); "idx1" chunks the walk could not
  // rename blanked; then per volume its standard indexes, its RIFF and movi
  // sizes (answering the frames of its first RIFF form; `appended` bytes,
  // its index, follow its data in the last form), its stream headers and
  // super indexes (answering the frames of the counted stream) and its main
  // and extended headers.
  BOOL PrepareRebuild(AviRebuildHeaders &headers);
  void RebuildVolume(AviRebuildHeaders &headers, int32_t index);
  // The indexes that go behind the volume's data, written there; answers
  // their length (0 when none went in, the file then cut back to the data)
  // and sets `indexed` when an "idx1" is among them.
  int64_t AppendVolumeIndexes(AviRebuildHeaders &headers, const AviRebuildVolume &volume, bool &indexed);
  // After appended bytes that did not all reach the disk: the file ends with
  // the volume's data again, so that no reader takes them for chunks.
  void UndoAppend(AviRebuildHeaders &headers, const AviRebuildVolume &volume);
  BOOL LoadRebuildHeaders(AviRebuildHeaders &headers);
  void BlankUnrenamedOldIndexes();
  // Data chunks whose size the walk corrected once their header was on
  // disk get the corrected size (AviRecords::resizedChunkPositions).
  void RewriteResizedChunks();
  // A RIFF form or movi list header that ends the stream with nothing after
  // it (a multiplexer stopped right after opening it) is dropped from the
  // lists and blanked to a JUNK chunk of its own 12 bytes.
  void DropTrailingListHeaders();
  // A data chunk the last volume holds only in part (a write cut short)
  // becomes a JUNK chunk up to the volume's end and counts no more: the
  // volume's data ends with its last whole chunk.
  void BlankCutLastChunk();
  // When appended indexes did not reach the disk: the last volume is cut
  // back to the filler's start, so that the room its cut chunk took on the
  // disk (and below a file-size limit) takes the indexes. False when there
  // is no filler or it cannot be cut.
  bool ReleaseCutFiller();
  // Then the last volume is cut back by whole data chunks, the latest
  // first, until `need` bytes are free behind its data (it keeps its first
  // chunk); they count no more. False when nothing was cut.
  bool ReleaseTrailingChunks(int64_t need);
  void RebuildStandardIndexes(AviRebuildHeaders &headers, const AviRebuildVolume &volume);
  uint64_t RebuildListSizes(const AviRebuildVolume &volume, int32_t totalsStream, int64_t appended);
  // The "idx1" of an AVI 1.0 volume over its own data chunks; false when
  // the volume has not exactly one movi list.
  bool BuildOldIndex(const AviRebuildVolume &volume, CKorByteBuffer &index, DWORD &length);
  // An OpenDML volume's standard indexes, one per stream and RIFF form over
  // the volume's own data chunks, laid out to go at the volume's end and
  // listed in the super indexes; only whole indexes that fit in `room`.
  // When any is built, the multiplexer's standard indexes in the volume
  // become JUNK; when none, `length` is 0 and nothing is changed but the
  // super indexes' entries, which are cleared.
  bool BuildStandardIndexes(AviRebuildHeaders &headers, const AviRebuildVolume &volume, int64_t room,
                            CKorByteBuffer &index, DWORD &length);
  // The volume's data chunks by RIFF form and stream (only streams with a
  // super index); false when memory runs out.
  bool GroupVolumeChunks(const AviRebuildHeaders &headers, const AviRebuildVolume &volume, AviChunkGroups &groups);
  // The multiplexer's standard indexes in the volume become JUNK.
  void BlankVolumeStandardIndexes(const AviRebuildVolume &volume);
  uint64_t RebuildStreamHeaders(AviRebuildHeaders &headers, const AviRebuildVolume &volume);
  void RebuildMainHeaders(AviRebuildHeaders &headers, const AviRebuildVolume &volume, uint64_t frameCount,
                          uint64_t totalFrames);

  CUtilExtendedFile &file;
  CSplitWarnings *warnings = nullptr;
  // Whole chunks at the last volume's end given up for its indexes.
  uint64_t givenUpChunks = 0;
  AviRecords &records;
  const uint32_t headerLength;
  const int64_t mainHeaderPosition;
  const int64_t extendedHeaderPosition;
  CStreamValidationFile &trace;
  // Set by PrepareVolumes: every later volume holds a copy of the header
  // area, and with it the chunks recorded there.
  bool headerAreaReplicated;
  // The filler BlankCutLastChunk made of a cut chunk (logical, -1 none),
  // and where the last volume ends once it was cut off (-1 not).
  int64_t cutFiller = -1;
  int64_t releasedEnd = -1;
  // The last AppendVolumeIndexes wrote indexes that did not all reach the
  // disk for want of room, and how many bytes they were.
  bool appendFailed = false;
  int64_t lastAppendSize = 0;
};
