// Parses arbitrary bytes as an index chunk, changes the entries and writes
// them back into the same chunk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "riff/riff_index_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the id, so that every index form is reached.
  static const char *const kIds[] = {"indx", "ix00", "idx1", "ix12"};
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (bytes.size() >= 4 && (data[0] & 4) == 0) memcpy(bytes.data(), kIds[data[0] & 3], 4);
  unsigned char *first = bytes.data();
  unsigned char *last = first + bytes.size();

  CRiffIndexBase index(first, last);
  index.ParseIndex(true);
  uint32_t capacity = 0;
  index.GetCapacity(capacity);
  uint32_t id = 0;
  index.GetCommonChunkId(id);
  uint64_t count = 0;
  index.CountRange(count, -1, -1);
  uint64_t offset = 0;
  for (int32_t n = 0; n < 4 && index.GetEntryOffset(offset, n); ++n) {
    RiffChunkInfo info;
    index.GetEntryChunkInfo(info, offset);
  }
  index.WriteIndex();

  // Merge into a second view of the same bytes, then move it and write again.
  std::vector<unsigned char> copy(bytes);
  CRiffIndexBase other(copy.data(), copy.data() + copy.size());
  other.ParseIndex(true);
  other.MergeRange(index, -1, -1, true);
  other.MergeStream(index, 0, true, true);
  other.ShiftOffsets(static_cast<int64_t>(size) - 64);
  other.WriteIndex();
  // Index the bytes themselves as a chunk.
  CRiffChunkBase chunk(first, last);
  other.AddEntry(size, chunk, 1, 2, 0x10);
  other.WriteIndex();
  RiffChunkInfo junk;
  if (other.GetChunkInfo(junk)) {
    junk.code = kCodeJunk;
    other.WriteHeader(junk);
  }
  return 0;
}
