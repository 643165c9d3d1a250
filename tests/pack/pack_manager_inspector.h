// Test access to CPackManager's AVI members and operations.
#pragma once

#include "pack/pack_manager.h"

// Static pass-throughs let a test read, preset and drive a manager's AVI state without a stream of
// writes. Those returning a plain reference alias the live member, so an assignment changes the
// manager and the reference must not outlive it; those returning a value give a snapshot.
class CPackManagerInspector {
 public:
  static PackState &State(CPackManager &m) { return m.state; }
  static uint32_t &PendingChunkBytes(CPackManager &m) { return m.avi.pendingChunkBytes; }
  static int64_t LastSeekPosition(CPackManager &m) { return m.avi.lastSeekPosition; }
  static int64_t LastSeekDistance(CPackManager &m) { return m.avi.lastSeekDistance; }

  // AVI tracking and rebuild.
  static BOOL Walk(CPackManager &m, BYTE *data, DWORD *length, BOOL nearBoundary) {
    return m.WalkAviChunks(data, length, nearBoundary);
  }
  static int64_t &WritePosition(CPackManager &m) { return m.writePosition; }
  static const CPositionList &RiffPositions(CPackManager &m) { return m.riffPositions; }
  static CPositionList &MoviPositions(CPackManager &m) { return m.moviPositions; }
  static const CPositionList &StandardIndexPositions(CPackManager &m) { return m.standardIndexPositions; }
  static CRiffIndexBase &ChunkIndex(CPackManager &m) { return m.chunkIndex; }
  // Counts the same dataChunks that Ledger exposes, so edits made there show up here.
  static uint64_t DataChunkCount(CPackManager &m) { return m.dataChunks.Count(); }
  static int64_t RollOverAt(CPackManager &m) { return m.avi.walk.rollOverAt; }
  static CAviChunkLedger &Ledger(CPackManager &m) { return m.dataChunks; }
  // Enters the rebuild directly, whereas FinalizeVolumes gets there only once the state is locked,
  // as at 0x0210.
  static BOOL Rebuild(CPackManager &m) { return m.RebuildAviVolumes(); }
};
