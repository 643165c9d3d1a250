// Walks arbitrary bytes chunk by chunk in document order, as the splitter
// does with the bytes of each write, and exercises every chunk-level query.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "riff/riff_chunk_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  unsigned char *first = bytes.data();
  unsigned char *last = first + bytes.size();
  CRiffChunkBase chunk(first, last);
  unsigned char *at = first;
  for (int steps = 0; at < last && steps < 100000; ++steps) {
    if (!chunk.AttachBuffer(at, last, true)) break;
    RiffChunkInfo info;
    chunk.GetChunkInfo(info);
    uint32_t value = 0;
    chunk.GetExtent(value);
    chunk.GetHeaderSize(value);
    chunk.GetSize(false);
    chunk.IsStream(static_cast<uint16_t>(steps % 100));
    chunk.IsList();
    chunk.IsIndexChunk();
    unsigned char scratch[16];
    chunk.ReadAt(scratch, sizeof(scratch), 4);
    unsigned char *next = nullptr;
    if (!chunk.GetNextChunk(next) || next <= at) break;
    at = next;
  }
  chunk.AttachBuffer(first, last, true);
  uint32_t offset = 0;
  for (uint32_t code = 0; code <= 21; code += 5) chunk.FindChunk(code, offset, 0xFFFFFFFFu);
  // Blank the chunk at the start, as the finisher does.
  RiffChunkInfo info;
  if (chunk.GetChunkInfo(info)) {
    info.code = kCodeJunk;
    chunk.WriteHeader(info);
    chunk.SetChunkSize(0, static_cast<int64_t>(size));
  }
  return 0;
}
