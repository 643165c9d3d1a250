// AVI 1.0 and OpenDML: the data chunks of every stream ("00dc", "01wb", ...)
// by stream number, inside RIFF AVI / AVIX, LIST movi and LIST rec. Headers,
// indexes (idx1, indx, ix##) and JUNK are skipped.
#include <cstring>
#include <string>

#include "tests/e2e/judge/walks.h"
#include "util/byte_codec.h"

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A stream's data chunk: two digits, then two letters that do not name an
// index ("ix").
bool IsStreamChunk(const uint8_t *id) {
  return IsDigit(id[0]) && IsDigit(id[1]) && !(id[2] == 'i' && id[3] == 'x');
}

class AviWalk : public PayloadWalk {
 public:
  FileFacts Walk(ByteSource &source, StreamTallies &streams) override {
    FileFacts facts;
    List(source, source.Size(), 0, streams, facts);
    return facts;
  }

 private:
  // Walks the chunks from the position up to `end`.
  void List(ByteSource &source, uint64_t end, int depth, StreamTallies &streams, FileFacts &facts) {
    const uint8_t *b = nullptr;
    while (source.Position() < end) {
      uint64_t at = source.Position();
      size_t got = source.Peek(12, b);
      if (end - at < 8 || got < 8) {
        facts.junkBytes += end - at;
        source.SeekTo(end);
        return;
      }
      if (depth == 0 && std::memcmp(b, "RIFF", 4) != 0) {
        // Outside the RIFF chunks nothing belongs to the file.
        facts.junkBytes += end - at;
        source.SeekTo(end);
        return;
      }
      uint64_t size = GetLE32(b + 4);
      uint64_t dataEnd = at + 8 + size;
      if (dataEnd > end) {
        ++facts.truncatedUnits;
        dataEnd = end;
      }
      bool list = std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b, "LIST", 4) == 0;
      if (list && got >= 12) {
        bool descend = std::memcmp(b, "RIFF", 4) == 0 || std::memcmp(b + 8, "movi", 4) == 0 ||
                       std::memcmp(b + 8, "rec ", 4) == 0;
        if (descend && depth < 8) {
          source.SeekTo(at + 12);
          List(source, dataEnd, depth + 1, streams, facts);
        }
      } else if (!list && IsStreamChunk(b)) {
        StreamTally &tally = streams[std::string(reinterpret_cast<const char *>(b), 2)];
        ++tally.units;
        source.SeekTo(at + 8);
        source.Feed(dataEnd - (at + 8), tally);
      }
      uint64_t next = dataEnd + (size & 1);
      source.SeekTo(next > end ? end : next);
    }
  }
};

}  // namespace

std::unique_ptr<PayloadWalk> MakeAviWalk() { return std::make_unique<AviWalk>(); }
