/*
 * Holds the decisions both delivery drivers share, and keeps no state between calls. A caller
 * passes the bytes it has so far and asks again with more while the header search answers
 * kNeedMore.
 */
#include "host/avi_delivery_rules.h"

#include "platform/com.h"
#include "riff/chunk_id.h"

AviUnit NextAviUnit(const uint8_t *head, size_t available) {
  AviUnit unit;
  unit.length = AviUnitLength(head, available);
  unit.alone = unit.length > kMaxAviChunkWrite;
  // With fewer than 8 bytes the chunk header is incomplete, so the unit is not marked as stream
  // data and stays undivided.
  unit.streamData = available >= 8 && IsStreamDataCode(LookupChunkCode(head));
  return unit;
}

AviHeaderSearch JudgeAviHeaderArea(const uint8_t *data, size_t size, bool final, size_t &headerSize) {
  const AviHeaderSearch search = FindAviHeaderArea(data, size, headerSize);
  if (search != AviHeaderSearch::kNeedMore) return search;
  return final || size > kMaxAviHeaderArea ? AviHeaderSearch::kInvalid : AviHeaderSearch::kNeedMore;
}

HRESULT WriteWhole(CAviDestination &destination, const uint8_t *data, size_t size) {
  while (size > 0) {
    size_t written = 0;
    HRESULT result = destination.Write(data, size, written);
    if (FAILED(result)) return result;
    // The stream accepted nothing: the medium is full.
    if (written == 0) return STG_E_MEDIUMFULL;
    // After a short write the loop goes on behind the bytes taken: of 10 bytes with 6 taken, the
    // next pass offers the last 4.
    data += written;
    size -= written;
  }
  return S_OK;
}
