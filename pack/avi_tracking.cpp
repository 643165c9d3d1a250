// The AVI side of the pack manager. The tracker and the rebuild are not
// built yet: until they are, the probe finds no reserved header space, the
// chunk walk marks no split point and the rebuild reports failure, so an AVI
// stream is written as it arrives and split by the probe's rules alone.
#include "pack/pack_manager.h"

BOOL CPackManager::ProbeAviHeader(DWORD position) {
  (void)position;
  return TRUE;
}

BOOL CPackManager::WalkAviChunks(BYTE *data, DWORD *length, BOOL nearBoundary) {
  (void)data;
  (void)length;
  (void)nearBoundary;
  return FALSE;
}

BOOL CPackManager::RebuildAviVolumes() { return FALSE; }
