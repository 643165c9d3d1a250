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
//   (pack/avi_tracking.cpp).
// - MPEG transport streams (0x0202, 0x0802): cut at packets that start a
//   video access unit a decoder can start from (pack/ts_split.cpp).
// - Elementary streams (the program video and audio codes when the bytes
//   hold no packs, 0x0803, AC-3): cut at access units a decoder can start
//   from and at audio frame starts (pack/es_split.cpp).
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
#include "pack/avi_address.h"
#include "pack/avi_chunk_ledger.h"
#include "pack/avi_tracking_state.h"
#include "pack/es_split.h"
#include "pack/pack_state.h"
#include "pack/position_list.h"
#include "pack/ps_split.h"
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
  kAvi,         // the AVI tracking and rebuild below
};

struct AviRebuildHeaders;
struct AviRebuildVolume;

class CPackManager : public CUtilExtendedFile {
 public:
  CPackManager();
  ~CPackManager() override;

  // Clears pendingChunkBytes unless `length` equals lastSeekDistance; rolls
  // over to a new volume where the AVI walk cut the write away from the
  // boundary.
  BOOL Write(const void *data, DWORD length, DWORD *written, int64_t reserved, BOOL reserveMargin,
             DWORD hint) override;
  BOOL Read(void *buffer, DWORD length, DWORD *read) override;
  // Stores the code and chooses the phase: probing for the MPEG program
  // codes and AVI, scanning for transport streams, 0x0803 and AC-3,
  // pass-through for the other containers; any other code (0 and the MPEG-4
  // program stream included) leaves 0x8004 with code 0 and answers false.
  BOOL SetStreamFormat(DWORD code) override;
  // 0x8001 (probe) or 0x8004, timing and tracking values cleared. The
  // stored header's block and the position lists stay.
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

 protected:
  friend class CPackManagerInspector;  // tests read and set the members

  // AVI tracking (pack/avi_tracking.cpp).
  //
  // Probing: takes the first write's seek position as the reserved header
  // size; true while that is still 0 (not done).
  BOOL ProbeAviHeader(DWORD position);
  // Follows the chunks of one write, reckoned from where the write really
  // lands (WritePosition()), records the positions the rebuild patches,
  // collects standard index entries, data chunks and the key-frame flags of
  // the multiplexer's indexes, renames "idx1" to "JUNK" in the caller's
  // bytes and may lower `length` to a split point (answering true). A split
  // point leaves room behind the volume's data for the indexes the rebuild
  // gives it; one chosen without `nearBoundary` is kept in rollOverAt for
  // Write, which rolls the set over there.
  BOOL WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary);
  // The main header arrived: 0x0100 becomes 0x0200. False unless tracking.
  BOOL LockStream();

  // AVI volume rebuild (pack/avi_rebuild.cpp).
  //
  // Gives every volume its own header area, RIFF and movi sizes, standard
  // and super indexes and header counts. True when there is nothing to do
  // (not an AVI stream); false before changing anything but the header-area
  // copies when the stream's structure is unusable.
  BOOL RebuildAviVolumes();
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

  // AVI tracking helpers (pack/avi_tracking.cpp).
  // Acts on one whole chunk header (and its data, for "ix##" and "idx1") that lies at
  // `position`; `bytes` holds `available` bytes from its first byte.
  void ActOnAviChunk(unsigned char *bytes, uint32_t available, int64_t position, bool idAvailable);
  // The bytes of the next contiguous write that complete an assembled chunk;
  // answers the offset in the write where the walk goes on, or L and more
  // when the whole write is taken.
  uint64_t ContinueAssembly(const BYTE *data, uint32_t length, int64_t landing);
  // Where the walk of a write landing at `landing` starts: past the bytes
  // owed to a chunk or an assembly the write completes, 0 for a write that
  // does not continue the appended data. Clears `walking` when the write
  // is taken by an assembly (`assembling` then tells whether it goes on).
  uint64_t ResumeWalk(const BYTE *data, uint32_t total, int64_t landing, bool &walking, bool &assembling);
  // A chunk that could open a volume lies at `position`: widens the span
  // expected between two of them.
  void NoteOpener(int64_t position);
  // A split point at logical `cut`, chosen for the chunk at `chunk`: the
  // walk goes on there with the next write.
  void CutWalk(int64_t cut, int64_t chunk);
  // The key-frame flags of the multiplexer's own "idx1" and standard index
  // entries among the `available` bytes of the chunk at `bytes`, noted in
  // the ledger for the indexes the rebuild writes.
  void NoteOldIndexFlags(const BYTE *bytes, uint32_t available);
  void NoteStandardIndexFlags(const BYTE *bytes, uint32_t available);
  // Where the chunks of the volume being written begin: the first
  // volume's behind its header area.
  int64_t CurrentChunksStart();
  // The index room counts below are for the volume being written: fresh
  // ones when it is a new volume.
  void SyncIndexRoom();
  // Whether a chunk of `stream` begins a new run of its stream in the
  // current form (one more standard index).
  bool OpensIndexRun(uint16_t stream) const;
  // Starts assembling the chunk at `offset` from its first `have` bytes.
  void StartAssembly(const BYTE *data, uint32_t have, int64_t position, uint32_t need);

  // AVI rebuild helpers (pack/avi_rebuild.cpp).
  // A volume's file bytes at a physical offset, also inside the last
  // header-area length of a later volume, which lies past its logical length.
  BOOL TransferVolumeBytes(int32_t volume, int64_t offset, void *buffer, DWORD length, bool write);
  // The addresses of `list` that lie in volume `volume`, by physical offset.
  void CollectVolumeAddresses(const CPositionList &list, int32_t volume, bool withHeaderArea,
                              CAviAddressList &out);
  // Where the header chunk recorded at logical `position` lies in `volume`;
  // false when the volume holds no copy of it.
  bool HeaderChunkAddress(int64_t position, int32_t volume, AviAddress &address);
  // The steps of RebuildAviVolumes: the header chunks and super indexes
  // loaded from the first volume; "idx1" chunks the walk could not rename
  // blanked; then per volume its standard indexes, its RIFF and movi sizes
  // (answering the frames of its first RIFF form; `appended` bytes, its
  // index, follow its data in the last form), its stream headers and
  // super indexes (answering the frames of the counted stream) and its main
  // and extended headers.
  BOOL LoadRebuildHeaders(AviRebuildHeaders &headers);
  void BlankUnrenamedOldIndexes();
  // A RIFF form or movi list header that ends the stream with nothing after
  // it (a multiplexer stopped right after opening it) is dropped from the
  // lists and blanked to a JUNK chunk of its own 12 bytes.
  void DropTrailingListHeaders();
  // A data chunk the last volume holds only in part (a write cut short)
  // becomes a JUNK chunk up to the volume's end and counts no more: the
  // volume's data ends with its last whole chunk.
  void BlankCutLastChunk();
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
  uint64_t RebuildStreamHeaders(AviRebuildHeaders &headers, const AviRebuildVolume &volume);
  void RebuildMainHeaders(AviRebuildHeaders &headers, const AviRebuildVolume &volume, uint64_t frameCount,
                          uint64_t totalFrames);
  PackState state;
  SplitRoute route;
  // AVI and pass-through probing (the program stream splitter counts its
  // own), and the AVI header area's size.
  uint32_t probeCount;
  uint32_t headerLength;

  AviTrackingState avi;

  // The AVI records: positions of the chunks the rebuild patches, the
  // standard index entries and every data chunk seen. A reset of the stream
  // state leaves them; the first data write of an AVI stream clears them.
  CPositionList superIndexPositions;
  CPositionList streamHeaderPositions;
  CPositionList standardIndexPositions;
  CPositionList riffPositions;
  CPositionList moviPositions;
  CRiffIndexBase chunkIndex;
  // The rebuild counts frames and bytes per volume from it, whether or not
  // an index lists them.
  CAviChunkLedger dataChunks;
  // The bytes of a chunk being assembled across writes (AviWalkState).
  CKorByteBuffer walkAssembly;
  // "idx1" chunks whose id lay in an earlier write and could not be renamed
  // there; the rebuild blanks them.
  CPositionList unrenamedOldIndexPositions;
  // The first volume's header area as GetVolumeHeader last read it.
  CKorByteBuffer aviHeaderArea;
  // Set by PrepareVolumes: every later volume holds a copy of the header
  // area, and with it the chunks recorded there.
  bool headerAreaReplicated;

  CStreamValidationFile trace;

  // The splitters (behind the trace, which they write to).
  CPsSplitter ps;
  CTsSplitter tsSplitter;
  CEsSplitter esSplitter;
  // Whether the first write of an elementary stream code has been looked at.
  bool esChecked;
};
