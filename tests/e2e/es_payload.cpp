// The judge of elementary stream volume sets (tavjudge walks containers):
//
//   es_payload INPUT VOLUME...   prints "equal" and exits 0 when the volumes,
//                                each later one without the leading run of
//                                parameter sets the writer may put there,
//                                make up INPUT exactly.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/ts_unit_head.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const char *name, Bytes &out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Whether `data` holds only parameter set NAL units (H.264 or HEVC).
bool OnlyParameterSets(const uint8_t *data, size_t size) {
  if (size == 0) return false;
  // A delimiter behind the last unit ends it.
  Bytes ended(data, data + size);
  ended.insert(ended.end(), {0, 0, 0, 1, 0x09, 0xF0});
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    Bytes sets = ParameterSetsOf(codec, ended.data(), ended.size());
    // The sets come back with 4-byte start codes, as the writer puts them.
    if (!sets.empty() && sets.size() == size && std::memcmp(sets.data(), data, size) == 0) return true;
  }
  return false;
}

int Es(int count, char **names) {
  Bytes input;
  if (!ReadFile(names[0], input)) return 2;
  size_t offset = 0;
  for (int v = 1; v < count; ++v) {
    Bytes volume;
    if (!ReadFile(names[v], volume)) return 2;
    size_t skip = 0;
    if (v > 1 && (volume.size() > input.size() - offset ||
                  std::memcmp(volume.data(), input.data() + offset, volume.size()) != 0)) {
      // The head: parameter sets up to a start code where the input goes on.
      bool found = false;
      for (skip = 1; skip + 4 < volume.size() && skip < 4096 && !found; ++skip) {
        const bool startCode = volume[skip] == 0 && volume[skip + 1] == 0 &&
                               (volume[skip + 2] == 1 || (volume[skip + 2] == 0 && volume[skip + 3] == 1));
        found = startCode && volume.size() - skip <= input.size() - offset && OnlyParameterSets(volume.data(), skip) &&
                std::memcmp(volume.data() + skip, input.data() + offset, volume.size() - skip) == 0;
      }
      --skip;
      if (!found) {
        std::printf("volume %d differs from the input at %zu\n", v, offset);
        return 1;
      }
    } else if (volume.size() > input.size() - offset ||
               std::memcmp(volume.data(), input.data() + offset, volume.size()) != 0) {
      std::printf("volume %d differs from the input at %zu\n", v, offset);
      return 1;
    }
    offset += volume.size() - skip;
  }
  if (offset != input.size()) {
    std::printf("the volumes hold %zu of %zu bytes\n", offset, input.size());
    return 1;
  }
  std::printf("equal\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3) return Es(argc - 1, argv + 1);
  std::fprintf(stderr, "usage: es_payload INPUT VOLUME...\n");
  return 2;
}
