// Transport streams of 188-byte packets, or 192 with a 4-byte time code in
// front: the PES payload of every PID that carries PES packets, without the
// PES headers. Tables and null packets are skipped. A PES continues from one
// file into the next. The head the writer puts before every later volume is
// not part of the stream: its PAT and PMTs are tables anyway, and the PES of
// parameter sets (one for each program's video) that may follow them are
// left out.
#include <cstdio>
#include <vector>

#include "tests/e2e/judge/parameter_set_pes.h"
#include "tests/e2e/judge/walks.h"

namespace {

constexpr size_t kTsPacket = 188;
constexpr uint16_t kNullPid = 0x1FFF;

struct PidState {
  bool pes = false;             // its first unit start began a PES packet
  bool inHeader = false;        // the PES header is still being passed
  std::vector<uint8_t> header;  // the header bytes met so far
  bool payloadless = false;     // a PES of a stream without payload (padding, ...)
};

class TransportStreamWalk : public PayloadWalk {
 public:
  explicit TransportStreamWalk(size_t packetSize) : packetSize(packetSize), prefix(packetSize - kTsPacket) {}

  FileFacts Walk(ByteSource &source, StreamTallies &streams) override {
    FileFacts facts;
    inHead = filesWalked++ > 0;
    if (source.Size() % packetSize != 0) facts.wholePackets = false;
    const uint8_t *b = nullptr;
    while (source.Left() != 0) {
      size_t got = source.Peek(packetSize, b);
      if (got < packetSize) {
        facts.junkBytes += got;
        facts.wholePackets = false;
        ++facts.truncatedUnits;
        source.Skip(got);
        break;
      }
      if (b[prefix] != 0x47) {
        facts.wholePackets = false;
        facts.junkBytes += Resync(source);
        continue;
      }
      Packet(b + prefix, streams);
      source.Skip(packetSize);
    }
    return facts;
  }

 private:
  void Packet(const uint8_t *p, StreamTallies &streams) {
    uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    if (pid == kNullPid) return;
    bool unitStart = (p[1] & 0x40) != 0;
    unsigned control = (p[3] >> 4) & 3;
    size_t at = 4;
    if (control & 2) at += 1u + p[4];
    if (!(control & 1) || at >= kTsPacket) return;
    const uint8_t *payload = p + at;
    size_t length = kTsPacket - at;
    if (inHead && unitStart && length >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
      // The first PES of a later volume: the writer's parameter sets? The
      // head ends at the first PES that is not.
      if (IsParameterSetPes(payload, length)) return;
      inHead = false;
    }
    PidState &state = pids[pid];
    if (unitStart) {
      bool startsPes = length >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
      if (!startsPes) return;  // a table section
      state.pes = true;
      state.inHeader = true;
      state.payloadless = false;
      state.header.clear();
    }
    if (!state.pes || state.payloadless) return;
    char name[16];
    std::snprintf(name, sizeof name, "pid0x%04x", pid);
    StreamTally &tally = streams[name];
    if (unitStart) ++tally.units;
    if (state.inHeader) {
      size_t taken = PassHeader(state, payload, length);
      payload += taken;
      length -= taken;
      if (state.inHeader || state.payloadless) return;
    }
    tally.Add(payload, length);
  }

  // Collects header bytes until the whole PES header has passed; answers how
  // many of `length` bytes belonged to it.
  static size_t PassHeader(PidState &state, const uint8_t *bytes, size_t length) {
    size_t taken = 0;
    while (taken < length) {
      state.header.push_back(bytes[taken++]);
      const std::vector<uint8_t> &h = state.header;
      if (h.size() == 4) {
        uint8_t id = h[3];
        if (id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 || id == 0xF8 ||
            id == 0xFF) {
          state.payloadless = true;
          state.inHeader = false;
          return taken;
        }
      }
      if (h.size() >= 9 && h.size() == 9u + h[8]) {
        state.inHeader = false;
        return taken;
      }
    }
    return taken;
  }

  uint64_t Resync(ByteSource &source) {
    uint64_t from = source.Position();
    const uint8_t *b = nullptr;
    source.Skip(1);
    // The next place where a sync byte stands and another one a packet on.
    while (source.Left() >= packetSize) {
      size_t got = source.Peek(packetSize + 1, b);
      if (got > packetSize && b[prefix] == 0x47 && b[prefix + packetSize] == 0x47) break;
      if (got == packetSize && b[prefix] == 0x47) break;
      source.Skip(1);
    }
    if (source.Left() < packetSize) source.Skip(source.Left());
    return source.Position() - from;
  }

  size_t packetSize;
  size_t prefix;
  std::map<uint16_t, PidState> pids;
  int filesWalked = 0;
  bool inHead = false;  // before the first PES of a later volume
};

}  // namespace

std::unique_ptr<PayloadWalk> MakeTransportStreamWalk(size_t packetSize) {
  return std::make_unique<TransportStreamWalk>(packetSize);
}
