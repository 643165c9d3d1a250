// What the AVI tracker records for the rebuild while the stream is written:
// the positions of the chunks the rebuild patches, the standard index
// entries and every data chunk seen. A reset of the stream state leaves
// them; the first data write of an AVI stream clears them.
#pragma once

#include "pack/avi_chunk_ledger.h"
#include "pack/position_list.h"
#include "riff/riff_index_base.h"

struct AviRecords {
  CPositionList superIndexPositions;
  CPositionList streamHeaderPositions;
  CPositionList standardIndexPositions;
  CPositionList riffPositions;
  CPositionList moviPositions;
  CRiffIndexBase chunkIndex{0};
  // The rebuild counts frames and bytes per volume from it, whether or not
  // an index lists them.
  CAviChunkLedger dataChunks;
  // "idx1" chunks whose id lay in an earlier write and could not be renamed
  // there; the rebuild blanks them.
  CPositionList unrenamedOldIndexPositions;
  // Data chunks whose size the walk corrected after their header had gone
  // to disk; the rebuild writes the ledger's size into each.
  CPositionList resizedChunkPositions;

  void Clear() {
    superIndexPositions.Clear();
    streamHeaderPositions.Clear();
    standardIndexPositions.Clear();
    riffPositions.Clear();
    moviPositions.Clear();
    unrenamedOldIndexPositions.Clear();
    resizedChunkPositions.Clear();
    chunkIndex.ClearEntries();
    dataChunks.Clear();
  }
};
