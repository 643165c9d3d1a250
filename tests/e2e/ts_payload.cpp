// The e2e judge's own walk of transport and elementary streams: what each
// stream carries, so that a set of volumes can be compared with its input.
//
//   ts_payload ts FILE...         FILE... is one stream cut into volumes
//                                 (one file: the input). Prints, for every
//                                 PID that is neither PSI nor null, its
//                                 payload bytes and their FNV-1a hash. The
//                                 head the writer puts before every later
//                                 volume (PAT and PMT copies, a PES of
//                                 parameter sets without time stamps) is
//                                 not part of the stream and is left out.
//   ts_payload es INPUT VOLUME... exit 0 when the volumes, each later one
//                                 without a leading run of parameter sets
//                                 the writer added, make up INPUT exactly.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pack/ts_packets.h"
#include "pack/ts_psi.h"
#include "pack/ts_unit_head.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const char *name, Bytes &out) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

struct Stream {
  uint64_t bytes = 0;
  uint64_t hash = 1469598103934665603ull;
  void Add(const uint8_t *p, size_t n) {
    bytes += n;
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
};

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

int Ts(int count, char **names) {
  std::map<uint16_t, Stream> streams;
  std::set<uint16_t> psi = {kPatPid};
  for (int v = 0; v < count; ++v) {
    Bytes data;
    if (!ReadFile(names[v], data)) {
      std::fprintf(stderr, "ts_payload: cannot read %s\n", names[v]);
      return 2;
    }
    const TsLayoutMatch match = FindTsLayout(data.data(), data.size(), 4);
    if (match.layout.packetBytes == 0 || match.firstPacket != 0) {
      std::fprintf(stderr, "ts_payload: %s does not start with a packet\n", names[v]);
      return 2;
    }
    const size_t packetBytes = match.layout.packetBytes;
    bool inHead = v > 0;
    size_t headPesLeft = 0;
    for (size_t at = 0; at + packetBytes <= data.size(); at += packetBytes) {
      TsPacket packet;
      if (!ReadTsPacket(data.data() + at, match.layout, &packet)) {
        std::fprintf(stderr, "ts_payload: %s: no sync at %zu\n", names[v], at);
        return 2;
      }
      const uint8_t *payload = data.data() + at + packet.payload;
      const size_t payloadBytes = packetBytes - packet.payload;
      if (packet.pid == kPatPid && packet.unitStart && packet.hasPayload) {
        size_t sectionBytes = 0;
        const uint8_t *section = FirstSection(payload, payloadBytes, &sectionBytes);
        uint16_t pmt = 0;
        if (section != nullptr && ReadPatSection(section, sectionBytes, &pmt)) psi.insert(pmt);
      }
      if (psi.count(packet.pid) != 0 || packet.pid == kNullPid || packet.pid < 0x20) continue;
      if (headPesLeft != 0) {
        headPesLeft -= payloadBytes < headPesLeft ? payloadBytes : headPesLeft;
        continue;
      }
      if (inHead) {
        inHead = false;
        PesHeader pes;
        if (packet.unitStart && ReadPesHeader(payload, payloadBytes, &pes) && !pes.hasPts) {
          const size_t pesBytes = 6u + ((payload[4] << 8) | payload[5]);
          const size_t here = pesBytes < payloadBytes ? pesBytes : payloadBytes;
          if (pesBytes > pes.headerBytes && OnlyParameterSets(payload + pes.headerBytes, here - pes.headerBytes)) {
            headPesLeft = pesBytes - here;
            continue;
          }
        }
      }
      if (packet.hasPayload) streams[packet.pid].Add(payload, payloadBytes);
    }
  }
  for (const auto &[pid, stream] : streams) {
    std::printf("pid %u bytes %llu hash %016llx\n", pid, static_cast<unsigned long long>(stream.bytes),
                static_cast<unsigned long long>(stream.hash));
  }
  return 0;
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
  if (argc >= 3 && std::strcmp(argv[1], "ts") == 0) return Ts(argc - 2, argv + 2);
  if (argc >= 4 && std::strcmp(argv[1], "es") == 0) return Es(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: ts_payload ts FILE... | es INPUT VOLUME...\n");
  return 2;
}
