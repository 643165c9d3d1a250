// MPEG-1 system and MPEG-2 program streams: PES payload by stream id; private
// stream 1 by its sub-stream, without the sub-stream header (DVD audio).
#include <cstdio>

#include "tests/e2e/judge/parameter_set_pes.h"
#include "tests/e2e/judge/walks.h"

namespace {

bool IsStartCode(const uint8_t *b) { return b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] >= 0xB9; }

// Streams that carry no elementary payload: the system header, the stream
// map, padding, navigation data, ECM/EMM, DSM-CC, H.222.1 type E and the
// directory.
bool IsNonPayloadStream(uint8_t id) {
  return id == 0xBB || id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xF2 ||
         id == 0xF8 || id == 0xFF;
}

// The length of a PES header within the `available` bytes of the packet
// (MPEG-2 or MPEG-1 syntax).
size_t PesHeaderLength(const uint8_t *b, size_t available) {
  if (available > 6 && (b[6] & 0xC0) == 0x80) return available >= 9 ? 9u + b[8] : available;
  size_t i = 6;
  while (i < available && b[i] == 0xFF) ++i;
  if (i < available && (b[i] & 0xC0) == 0x40) i += 2;
  if (i < available) {
    if ((b[i] & 0xF0) == 0x20) i += 5;
    else if ((b[i] & 0xF0) == 0x30) i += 10;
    else if (b[i] == 0x0F) i += 1;
  }
  return i;
}

// The length of a private stream 1 sub-stream header: AC-3 and DTS carry a
// frame count and a first access unit pointer, LPCM its format as well.
size_t SubStreamHeaderLength(uint8_t sub) {
  if (sub >= 0x80 && sub <= 0x8F) return 4;
  if (sub >= 0xA0 && sub <= 0xAF) return 7;
  return 1;
}

class ProgramStreamWalk : public PayloadWalk {
 public:
  FileFacts Walk(ByteSource &source, StreamTallies &streams) override {
    FileFacts facts;
    // A later volume's head may hold the writer's parameter sets: the first
    // video packet, if it is one, is left out.
    bool inHead = filesWalked++ > 0;
    const uint8_t *b = nullptr;
    while (source.Left() != 0) {
      size_t got = source.Peek(14, b);
      if (got < 4 || !IsStartCode(b)) {
        facts.junkBytes += Resync(source);
        continue;
      }
      uint8_t code = b[3];
      uint64_t length = 0;
      if (code == 0xBA) {
        if (got >= 5 && (b[4] & 0xC0) == 0x40) {
          length = got >= 14 ? 14u + (b[13] & 7) : 14;
        } else if (got >= 5 && (b[4] & 0xF0) == 0x20) {
          length = 12;
        } else {
          facts.junkBytes += Resync(source);
          continue;
        }
      } else if (code == 0xB9) {
        length = 4;
      } else {
        if (got < 6) {
          ++facts.truncatedUnits;
          source.Skip(got);
          continue;
        }
        length = 6u + (static_cast<unsigned>(b[4]) << 8 | b[5]);
      }
      if (length > source.Left()) {
        ++facts.truncatedUnits;
        source.Skip(length);
        continue;
      }
      if (code == 0xBA || code == 0xB9 || IsNonPayloadStream(code)) {
        source.Skip(length);
        continue;
      }
      if (inHead && code >= 0xE0 && code <= 0xEF) {
        inHead = false;
        got = source.Peek(static_cast<size_t>(length < 4096 ? length : 4096), b);
        if (IsParameterSetPes(b, got)) {
          source.Skip(length);
          continue;
        }
      }
      got = source.Peek(static_cast<size_t>(length < 300 ? length : 300), b);
      size_t header = PesHeaderLength(b, got);
      char name[16];
      if (code == 0xBD && header < got) {
        uint8_t sub = b[header];
        std::snprintf(name, sizeof name, "0xbd.0x%02x", sub);
        header += SubStreamHeaderLength(sub);
      } else {
        std::snprintf(name, sizeof name, "0x%02x", code);
      }
      if (header > length) header = static_cast<size_t>(length);
      StreamTally &tally = streams[name];
      ++tally.units;
      source.Skip(header);
      source.Feed(length - header, tally);
    }
    return facts;
  }

 private:
  size_t filesWalked = 0;
  // Moves to the next start code (or the end); answers the bytes passed.
  static uint64_t Resync(ByteSource &source) {
    uint64_t from = source.Position();
    source.Skip(1);
    const uint8_t *b = nullptr;
    while (source.Left() >= 4) {
      size_t got = source.Peek(1 << 16, b);
      size_t i = 0;
      while (i + 4 <= got && !IsStartCode(b + i)) ++i;
      if (i + 4 <= got) {
        source.Skip(i);
        return source.Position() - from;
      }
      source.Skip(i);
    }
    source.Skip(source.Left());
    return source.Position() - from;
  }
};

}  // namespace

std::unique_ptr<PayloadWalk> MakeProgramStreamWalk() { return std::make_unique<ProgramStreamWalk>(); }
