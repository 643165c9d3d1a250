// The Matroska side of `tavwrite volumes`: a walk of a volume's elements
// by their heads, seeking over bodies, so that a volume of gigabytes is
// listed by reading a few bytes per block.
#include <fstream>

#include "cli/volume_listing.h"
#include "media/ebml_blocks.h"
#include "media/ebml_element.h"

namespace {

// Reads by absolute offset, each call seeking anew, so a caller may jump about freely. The size is
// taken once, at opening, and a file that could not be opened counts as 0 bytes, which makes each
// Read answer 0.
class CElementReader {
 public:
  explicit CElementReader(const std::string &name) : in(name, std::ios::binary) {
    in.seekg(0, std::ios::end);
    size = in.good() ? static_cast<int64_t>(in.tellg()) : 0;
  }
  int64_t Size() const { return size; }
  // Up to `length` bytes at `at`; how many were read.
  size_t Read(int64_t at, uint8_t *out, size_t length) {
    if (at < 0 || at >= size) return 0;
    // A read that ran into the end of the file leaves its failure bits set, and the next seek
    // would fail on them.
    in.clear();
    in.seekg(at);
    in.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(length));
    return static_cast<size_t>(in.gcount());
  }
  bool Head(int64_t at, EbmlHead *head) {
    uint8_t bytes[kEbmlHeadLimit];
    // Close to the end of the file fewer bytes than the limit come back; `got` tells the parser
    // where they stop.
    const size_t got = Read(at, bytes, sizeof bytes);
    return ReadEbmlHead(bytes, got, head) == EbmlRead::kElement;
  }
  // The end of an element whose head at `at` is `head`, never past the file.
  int64_t End(int64_t at, const EbmlHead &head) const {
    if (head.UnknownSize()) return size;
    const uint64_t end = static_cast<uint64_t>(at) + head.HeadBytes() + head.size;
    // With a file of 1000 bytes, a head of 12 bytes at 900 and a body of 500, the sum 1412 is
    // brought back to 1000.
    return end > static_cast<uint64_t>(size) ? size : static_cast<int64_t>(end);
  }

 private:
  std::ifstream in;
  int64_t size = 0;
};

// These elements are no children of a Cluster, so meeting one is what ends a Cluster of unknown
// size.
bool IsTopLevel(uint32_t id) {
  return id == kMkvClusterId || id == kMkvCuesId || id == kMkvTagsId || id == kMkvSeekHeadId || id == kMkvInfoId ||
         id == kMkvTracksId || id == kMkvChaptersId || id == kMkvAttachmentsId;
}

struct Times {
  VolumeEntry &entry;
  double scale;  // seconds per tick
  // Keeps the least and the greatest time, not the first and last met, since blocks need not be
  // stored in time order. `hasBlocks` is set last because both tests rely on it to let the first
  // block set both ends.
  void Note(int64_t ticks) {
    const double seconds = static_cast<double>(ticks) * scale;
    if (!entry.hasBlocks || seconds < entry.firstTime) entry.firstTime = seconds;
    if (!entry.hasBlocks || seconds > entry.lastTime) entry.lastTime = seconds;
    entry.hasBlocks = true;
  }
};

// A block's relative timestamp, from its body at `at`.
bool BlockTime(CElementReader &reader, int64_t at, int16_t *time) {
  uint8_t bytes[kMkvBlockHeadLimit];
  const size_t got = reader.Read(at, bytes, sizeof bytes);
  MkvBlockHead block;
  if (!ReadMkvBlockHead(bytes, got, &block)) return false;
  *time = block.timestamp;
  return true;
}

// Walks a Cluster's children; answers where the Cluster ends (for one of
// unknown size, at the next top-level element).
int64_t WalkCluster(CElementReader &reader, int64_t at, const EbmlHead &cluster, Times &times) {
  const int64_t end = reader.End(at, cluster);
  int64_t pos = at + static_cast<int64_t>(cluster.HeadBytes());
  int64_t timestamp = 0;
  EbmlHead head;
  while (pos < end && reader.Head(pos, &head)) {
    // The position answered is that of the next element's own head, so the caller reads it again
    // as a top-level element.
    if (cluster.UnknownSize() && IsTopLevel(head.id)) return pos;
    // Without a size the next sibling cannot be found, so the rest of the Cluster is given up.
    if (head.UnknownSize()) return end;
    const int64_t body = pos + static_cast<int64_t>(head.HeadBytes());
    int16_t relative = 0;
    // Blocks count from this value, so it has to come ahead of them; until it does they count from
    // 0. The size test keeps the read within the 8-byte buffer.
    if (head.id == kMkvTimestampId && head.size <= 8) {
      uint8_t bytes[8];
      timestamp = static_cast<int64_t>(ReadEbmlUnsigned(bytes, reader.Read(body, bytes, static_cast<size_t>(head.size))));
    } else if (head.id == kMkvSimpleBlockId && BlockTime(reader, body, &relative)) {
      // The relative time is signed: a Cluster at 5000 with a block at -40 gives tick 4960, which
      // is 4.96 s at a scale of 0.001.
      times.Note(timestamp + relative);
    } else if (head.id == kMkvBlockGroupId) {
      EbmlHead child;
      for (int64_t in = body; in < reader.End(pos, head) && reader.Head(in, &child) && !child.UnknownSize();
           in = reader.End(in, child)) {
        if (child.id == kMkvBlockId && BlockTime(reader, in + static_cast<int64_t>(child.HeadBytes()), &relative)) {
          times.Note(timestamp + relative);
        }
      }
    }
    pos = reader.End(pos, head);
  }
  return end;
}

}  // namespace

// The kind is set before anything is read; a file that does not open with an EBML header followed
// by a Segment keeps its other figures as they came in.
void DescribeMkvVolume(const std::string &name, VolumeEntry &entry) {
  entry.kind = VolumeEntry::Kind::kMkv;
  CElementReader reader(name);
  EbmlHead head;
  if (!reader.Head(0, &head) || head.id != kEbmlHeaderId) return;
  int64_t pos = reader.End(0, head);
  if (!reader.Head(pos, &head) || head.id != kMkvSegmentId) return;
  const int64_t end = reader.End(pos, head);
  pos += static_cast<int64_t>(head.HeadBytes());
  // One millisecond a tick is Matroska's default. Ticks are turned into seconds as the blocks are
  // met, so another scale counts only for Clusters behind the Info that gives it.
  Times times{entry, 1e-3};
  while (pos < end && reader.Head(pos, &head)) {
    // Tested ahead of the unknown-size check below, because a Cluster without a size can still be
    // walked to its end.
    if (head.id == kMkvClusterId) {
      ++entry.clusters;
      pos = WalkCluster(reader, pos, head, times);
      continue;
    }
    if (head.UnknownSize()) return;
    const int64_t body = pos + static_cast<int64_t>(head.HeadBytes());
    EbmlHead child;
    // The id test stands in the loop's condition, so other elements are stepped over without
    // reading their children.
    for (int64_t in = body; (head.id == kMkvInfoId || head.id == kMkvCuesId) && in < reader.End(pos, head) &&
                            reader.Head(in, &child) && !child.UnknownSize();
         in = reader.End(in, child)) {
      if (child.id == kMkvTimestampScaleId && child.size <= 8) {
        uint8_t bytes[8];
        const size_t got = reader.Read(in + static_cast<int64_t>(child.HeadBytes()), bytes, static_cast<size_t>(child.size));
        const uint64_t scale = ReadEbmlUnsigned(bytes, got);
        // A stored scale of 1000000 nanoseconds becomes 0.001 s. Zero is passed over, as it would
        // put all blocks at time 0.
        if (scale != 0) times.scale = static_cast<double>(scale) * 1e-9;
      }
      if (child.id == 0xBB) ++entry.cuePoints;  // CuePoint
    }
    if (head.id == kMkvCuesId) entry.hasCues = true;
    pos = reader.End(pos, head);
  }
}
