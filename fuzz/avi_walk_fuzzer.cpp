// Feeds arbitrary bytes to the AVI chunk walk as a multiplexer's writes:
// the first byte of each piece chooses its length and whether the volume is
// near its boundary, the pieces land one after another behind a header
// area. A split point must lie inside the write it shortens, and a chunk
// whose size the walk corrected must end at or before the next chunk it
// kept. The in-memory layout walks run over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pack/avi_tracker.h"
#include "pack/pack_manager.h"
#include "riff/avi_layout.h"
#include "riff/chunk_id.h"
#include "tests/pack/avi_landing_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t headerSize = 0;
  FindAviHeaderArea(data, size, headerSize);
  FindFirstMovieChunk(data, size);
  FindChunks(data, size, kCodeIx);
  for (size_t at = 0; at < size;) at += static_cast<size_t>(AviUnitLength(data + at, size - at)) + 1;

  static CLandingSet set;
  static PackState state;
  static CStreamValidationFile trace;
  static CAviTracker tracker(state, trace, set.View());
  tracker.Reset();
  state = PackState::FromWord(kPhaseTracking | kStateHeaderSpaceKnown);
  int64_t landing = 4096;
  std::vector<BYTE> piece;
  for (size_t at = 0; at < size;) {
    const uint8_t control = data[at++];
    size_t length = 1 + (control & 0x3F) * 37;
    if (length > size - at) length = size - at;
    piece.assign(data + at, data + at + length);
    DWORD n = static_cast<DWORD>(length);
    set.LandAt(landing);
    const BOOL split = tracker.WalkAviChunks(piece.data(), &n, (control & 0x80) != 0, set.View());
    if (n > length || (!split && n != length)) abort();
    // A shortened write comes again from its cut, as the writer sends it.
    landing += n;
    at += n;
    if (split && n == 0) ++at;
  }
  AviRecords &records = tracker.Records();
  records.dataChunks.Prepare();
  std::vector<AviLedgerChunk> chunks;
  records.dataChunks.Collect(0, INT64_MAX, chunks);
  for (uint32_t i = 0; i < records.resizedChunkPositions.Count(); ++i) {
    const int64_t position = records.resizedChunkPositions.At(i);
    uint32_t chunkSize = 0;
    if (!records.dataChunks.SizeAt(position, chunkSize)) continue;
    for (const AviLedgerChunk &chunk : chunks) {
      if (chunk.position > position && position + 8 + static_cast<int64_t>(chunkSize) > chunk.position) abort();
    }
  }
  records.Clear();
  return 0;
}
