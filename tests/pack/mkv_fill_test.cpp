// Matroska volumes filled to the last split point that fits: built streams
// of ~30 MB replayed through the pack manager at the smallest boundary, the
// way the sink writes. Each volume but the last ends within the widest GOP
// and the spacing's margin of the boundary (not at the first key frame in
// the reserve), later volumes open at a key frame while key frames come,
// the fallbacks still cut in time when they stop, no volume is over the
// boundary, and the blocks over the volumes are the stream's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "media/stream_format.h"
#include "mkv_builder.h"
#include "pack/mkv_split.h"
#include "pack/random_access_spacing.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "volume_driver.h"

namespace {

constexpr int64_t kBoundary = kMinimumBoundary;
constexpr size_t kFrameBytes = 20000;
constexpr size_t kAudioBytes = 1500;

// GOPs of one length, each a Cluster opened by its key frame; `keyed`
// false makes every frame of them a delta frame (key frames stop).
struct Gops {
  int count;
  size_t gopBytes;
  bool keyed = true;
};

// A block as a reader sees it: track, time (Cluster's plus the block's),
// key flag, size and a byte of its payload that numbers it.
struct Block {
  uint64_t track;
  int64_t time;
  bool key;
  size_t bytes;
  uint8_t mark;
  bool operator==(const Block &) const = default;
};

struct Fixture {
  MkvBytes bytes;
  std::vector<Block> blocks;
  std::vector<int64_t> clusterBytes;  // by entry of the pattern
};

// Clusters of video frames of kFrameBytes, 20 ms apart (one audio block
// after every fourth), one Cluster per GOP, the payload bytes numbering the
// blocks.
// Without `video` the frames are audio blocks, each a key frame, in a
// stream without a video track.
Fixture MakeFixture(const std::vector<Gops> &pattern, bool video = true) {
  Fixture fixture;
  fixture.bytes = TestOpening(video);
  const uint64_t track = video ? kTestVideoTrack : kTestAudioTrack;
  uint64_t clusterTime = 0;
  uint8_t mark = 0;
  for (const Gops &gops : pattern) {
    for (int g = 0; g < gops.count; ++g) {
      MkvBytes blocks;
      std::vector<Block> made;
      const size_t frames = gops.gopBytes / kFrameBytes;
      for (size_t f = 0; f < frames; ++f) {
        const int16_t time = static_cast<int16_t>(f * 20);
        const bool key = (f == 0 || !video) && gops.keyed;
        const MkvBytes frame = SimpleBlock(track, time, key, kFrameBytes, ++mark);
        blocks.insert(blocks.end(), frame.begin(), frame.end());
        made.push_back({track, static_cast<int64_t>(clusterTime) + time, key, kFrameBytes, mark});
        if (video && f % 4 == 3) {
          const MkvBytes audio = SimpleBlock(kTestAudioTrack, time, true, kAudioBytes, ++mark);
          blocks.insert(blocks.end(), audio.begin(), audio.end());
          made.push_back({kTestAudioTrack, static_cast<int64_t>(clusterTime) + time, true, kAudioBytes, mark});
        }
      }
      const MkvBytes cluster = Cluster(clusterTime, blocks);
      if (g == 0) fixture.clusterBytes.push_back(static_cast<int64_t>(cluster.size()));
      fixture.bytes.insert(fixture.bytes.end(), cluster.begin(), cluster.end());
      fixture.blocks.insert(fixture.blocks.end(), made.begin(), made.end());
      clusterTime += frames * 20;
    }
  }
  return fixture;
}

// Every block of a volume file, in order: the walk enters the Segment and
// each Cluster (of known or unknown size) and steps over everything else.
std::vector<Block> BlocksOf(const std::string &file) {
  const std::string text = ReadWholeFile(file);
  const uint8_t *data = reinterpret_cast<const uint8_t *>(text.data());
  std::vector<Block> blocks;
  uint64_t clusterTime = 0;
  size_t at = 0;
  while (at < text.size()) {
    EbmlHead head;
    if (ReadEbmlHead(data + at, text.size() - at, &head) != EbmlRead::kElement) {
      ADD_FAILURE() << file << ": no element at " << at;
      break;
    }
    const uint8_t *body = data + at + head.HeadBytes();
    at += head.HeadBytes();
    if (head.id == kMkvSegmentId || head.id == kMkvClusterId) continue;
    if (head.UnknownSize() || head.size > text.size() - at) {
      ADD_FAILURE() << file << ": an element past the end at " << at;
      break;
    }
    if (head.id == kMkvTimestampId) clusterTime = ReadEbmlUnsigned(body, static_cast<size_t>(head.size));
    if (head.id == kMkvSimpleBlockId) {
      const int16_t time = static_cast<int16_t>((body[1] << 8) | body[2]);
      blocks.push_back({static_cast<uint64_t>(body[0] & 0x7F), static_cast<int64_t>(clusterTime) + time,
                        (body[3] & 0x80) != 0, static_cast<size_t>(head.size) - 4, body[4]});
    }
    at += static_cast<size_t>(head.size);
  }
  return blocks;
}

struct Written {
  std::vector<int64_t> sizes;
  std::vector<std::vector<Block>> blocks;
};

Written WriteFixture(const Fixture &fixture) {
  UseIsolatedRegistry();
  TempDir dir;
  const std::string input = dir.File("in.mkv");
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char *>(fixture.bytes.data()), static_cast<std::streamsize>(fixture.bytes.size()));
  ReplayOptions options;
  options.code = kFormatMatroska;
  options.boundary = kBoundary;
  options.chunk = 65536;
  const ReplayResult result = ReplayThroughPackManager(input, dir.File("out.mkv"), options);
  Written written;
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(0u, result.leftOver);
  for (const std::string &volume : result.volumes) {
    written.sizes.push_back(FileSize(volume));
    written.blocks.push_back(BlocksOf(volume));
  }
  return written;
}

// The first video block of a volume.
const Block *FirstVideo(const std::vector<Block> &blocks) {
  for (const Block &block : blocks) {
    if (block.track == kTestVideoTrack) return &block;
  }
  return nullptr;
}

// What the end of the stream appends to a volume, at most (its Cues).
constexpr int64_t kTail = kMkvFinishReserve;

TEST(MkvFill, VolumesEndAtTheLastKeyFrameThatFitsAndHoldTheStreamsBlocks) {
  struct Case {
    const char *what;
    std::vector<Gops> pattern;
    // The entry of the pattern whose GOPs a volume's end is judged by: the
    // first volume's, the rest's.
    size_t firstEntry, laterEntry;
    // The first volume that must open at a key frame.
    size_t keyedFrom = 1;
  } cases[] = {
      {"regular GOPs", {{70, 400000}}, 0, 0},
      // The long GOP is in the first volume's window only.
      {"one long GOP, then short ones", {{1, 3000000}, {100, 300000}}, 0, 1},
      // Wider than the reserve: once one has been seen, the split is looked
      // for within the spacing and its margin, so that volumes end at key
      // frames. The first volume knows none yet and ends in a fallback.
      {"GOPs wider than the reserve", {{7, 6000000}}, 0, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Fixture fixture = MakeFixture(c.pattern);
    const Written written = WriteFixture(fixture);
    ASSERT_GE(written.sizes.size(), 3u);
    std::vector<Block> joined;
    for (size_t v = 0; v < written.sizes.size(); ++v) {
      SCOPED_TRACE("volume " + std::to_string(v + 1));
      EXPECT_LE(written.sizes[v], kBoundary);
      joined.insert(joined.end(), written.blocks[v].begin(), written.blocks[v].end());
      if (v >= c.keyedFrom) {
        const Block *first = FirstVideo(written.blocks[v]);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->key);
      }
      if (v + 1 == written.sizes.size()) continue;
      // No earlier key frame than the last that fits: within one GOP (and
      // the finish's room) of the margin.
      const int64_t gop = fixture.clusterBytes[v == 0 ? c.firstEntry : c.laterEntry];
      EXPECT_GT(written.sizes[v], kBoundary - gop - kSpacingMargin - kTail);
    }
    EXPECT_TRUE(joined == fixture.blocks) << "the blocks over the volumes differ from the stream's";
  }
}

TEST(MkvFill, KeyFramesThatStopLeaveTheFallbacksToCutInTime) {
  // Clusters still open every 400000 bytes, but on delta frames; in the
  // second case no Cluster opens at all within a volume.
  struct Case {
    const char *what;
    std::vector<Gops> pattern;
  } cases[] = {
      {"Clusters without key frames", {{5, 400000}, {80, 400000, false}}},
      {"one Cluster without key frames", {{5, 400000}, {1, 30000000, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Fixture fixture = MakeFixture(c.pattern);
    const Written written = WriteFixture(fixture);
    ASSERT_GE(written.sizes.size(), 3u);
    std::vector<Block> joined;
    for (size_t v = 0; v < written.sizes.size(); ++v) {
      SCOPED_TRACE("volume " + std::to_string(v + 1));
      EXPECT_LE(written.sizes[v], kBoundary);
      joined.insert(joined.end(), written.blocks[v].begin(), written.blocks[v].end());
      // Inside the lower half of the margin, never past the boundary.
      if (v + 1 < written.sizes.size()) {
        EXPECT_GT(written.sizes[v], kBoundary - kSpacingMargin / 2 - kTail);
      }
    }
    EXPECT_TRUE(joined == fixture.blocks) << "the blocks over the volumes differ from the stream's";
  }
}

TEST(MkvFill, AudioAloneEndsAtTheLastFrameThatFitsInsideItsCluster) {
  // Clusters of 5 MB, as ffmpeg writes lossless audio: a volume ends at a
  // frame inside one, the rest of it continuing in the next volume.
  const Fixture fixture = MakeFixture({{8, 5000000}}, false);
  const Written written = WriteFixture(fixture);
  ASSERT_GE(written.sizes.size(), 3u);
  std::vector<Block> joined;
  for (size_t v = 0; v < written.sizes.size(); ++v) {
    SCOPED_TRACE("volume " + std::to_string(v + 1));
    EXPECT_LE(written.sizes[v], kBoundary);
    joined.insert(joined.end(), written.blocks[v].begin(), written.blocks[v].end());
    const int64_t frame = static_cast<int64_t>(kFrameBytes) + 8;
    if (v + 1 < written.sizes.size()) {
      EXPECT_GT(written.sizes[v], kBoundary - frame - kSpacingMargin - kTail);
    }
  }
  EXPECT_TRUE(joined == fixture.blocks) << "the blocks over the volumes differ from the stream's";
}

}  // namespace
