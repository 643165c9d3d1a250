// The sink's staging writer: the one write schedule between samples and the
// output file, usable with or without the filter around it.
//
// Stage copies bytes into a ring of kStagingRingCapacity bytes and commits
// the staged block to the file with one Write (reserve margin on, hint 0)
// once at least kCommitThreshold bytes wait; what the file takes leaves the
// ring, the rest is offered again in front of the next bytes. A sample
// larger than the ring's free space is taken in further rounds of commit and
// stage within the same call. When the ring is full and the file takes
// nothing (a stream whose packs lie farther apart than the ring holds, or
// without pack starts), the block is let go as the end of the stream lets it
// go (hint 1), in two rounds at most. Drain writes what is staged with hint
// 1 at the end of the stream.
//
// StageChangeable is Stage for bytes the caller lets the writer change,
// with `prefix` bytes of the caller's memory in front of them: when what is
// staged fits there and the staged block with the new bytes would fit the
// ring, the staged bytes are moved in front of the new ones and the block
// is committed from where it is (the pack manager rewrites what it takes in
// place, as it would in the ring); only what the file leaves is staged. The
// writes the file sees are Stage's, without copying the sample.
//
// While the pack manager follows an AVI stream whose header space is known
// (positioned mode) the ring is bypassed: WriteAcrossSplits writes straight
// to the file in as many rounds as the split points make, as the pin's
// stream interface does.
//
// Every write that opens volumes tells the listener (the sink raises its
// volume events there). The object has no lock of its own: its owner
// serialises the calls (the sink holds its filter lock).
#pragma once

#include <cstdint>
#include <functional>

#include "filter/circular_data.h"
#include "pack/pack_manager.h"
#include "platform/win32.h"

constexpr uint32_t kStagingRingCapacity = 0x40000;
constexpr uint32_t kCommitThreshold = 16384;

class CStagingWriter {
 public:
  // Called after each write to the file with the volume count before it.
  using VolumeListener = std::function<void(int32_t countBefore)>;

  explicit CStagingWriter(CPackManager &file, VolumeListener listener = {});
  ~CStagingWriter();
  CStagingWriter(const CStagingWriter &) = delete;
  CStagingWriter &operator=(const CStagingWriter &) = delete;

  // Makes a ring of `capacity` bytes, replacing one of another size (the
  // staged bytes go with it); false when its storage cannot be had.
  bool CreateRing(uint32_t capacity = kStagingRingCapacity);
  void DeleteRing();
  bool HasRing() const { return ring != nullptr; }

  // The streaming write (see above). S_OK when every byte was taken; a
  // failed write answers the system's error as an HRESULT (what was staged
  // stays staged); E_FAIL when the file takes nothing while bytes are still
  // waiting; E_UNEXPECTED without a ring outside positioned mode.
  HRESULT Stage(const BYTE *data, DWORD length);
  HRESULT StageChangeable(BYTE *data, DWORD length, DWORD prefix);
  // Writes what is staged with the end-of-stream hint until the ring is
  // empty or a write takes nothing (one that only opens a volume goes on);
  // S_OK or the failed write's error.
  HRESULT Drain();
  // Drops what is staged.
  void Discard();
  uint32_t Staged();

  // Writes `data` straight to the file in as many rounds as the split points
  // make; `written` gets what the file took. S_OK when it took everything,
  // the failed write's error, or S_FALSE when the file stopped taking bytes.
  HRESULT WriteAcrossSplits(const BYTE *data, DWORD length, BOOL reserveMargin, DWORD *written);

  // Any of the pack manager's bits 0x0F00: samples are placed, not staged.
  bool InPositionedMode() const { return file.FinalizationBits() != 0; }

 private:
  // Writes the staged block (reserve margin on, `hint`), tells the listener
  // and consumes what the file took, also when it failed part-way.
  HRESULT CommitStaged(DWORD hint, DWORD *written);
  // Writes `block` (the staged block or the caller's bytes) as a commit
  // does and tells the listener; `written` gets what the file took, at most
  // `length`.
  HRESULT Commit(const BYTE *block, DWORD length, DWORD hint, DWORD *written);
  // A positioned sample: WriteAcrossSplits with the reserve margin; a
  // sample the file did not take whole fails.
  HRESULT WriteThrough(const BYTE *data, DWORD length);
  void Tell(int32_t countBefore);

  CPackManager &file;
  VolumeListener listener;
  CCircularDataT<unsigned char> *ring = nullptr;
};

