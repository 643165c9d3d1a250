// Parses arbitrary bytes as an AVI header chunk, changes its fields and
// writes the record back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "riff/avi_header_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const char *const kIds[] = {"avih", "strh", "dmlh", "vprp", "strf", "LIST", "JUNK", "strh"};
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (bytes.size() >= 4 && (data[0] & 8) == 0) memcpy(bytes.data(), kIds[data[0] & 7], 4);
  CAviHeaderBase header(bytes.data(), bytes.data() + bytes.size());
  if (header.ParseHeader(true)) {
    uint64_t value = 0;
    header.GetLength(value);
    header.SetLength(static_cast<uint32_t>(value + 1));
    header.GetStartFrame(value);
    header.SetStartFrame(0);
    uint32_t flags = 0;
    header.GetFlags(flags);
    header.SetFlags(0x30, false);
    double seconds = 0;
    header.ComputeDuration(size, size * 3, seconds);
    header.ConvertFrames(seconds, value, true);
    header.ConvertFrames(seconds, value, false);
    unsigned char out[300];
    uint32_t kind = 0;
    header.GetRecord(kind, out, sizeof(out));
    header.UpdateHeader();
  }
  // Setting a record from the raw bytes must stay inside them too.
  CAviHeaderBase fromBytes(0);
  fromBytes.SetRecord(data[0] % 10, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return 0;
}
