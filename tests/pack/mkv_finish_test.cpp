// The end of a Matroska stream: every volume, read back as a file of its
// own, has its Segment size, Cues that point at its own key frame
// Clusters, a SeekHead that points at its Info, Tracks and Cues, and its
// own Duration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mkv_builder.h"
#include "pack/mkv_finish.h"
#include "pack/mkv_split.h"

namespace {

// Volumes in memory, cut where the splitter cuts, patched as the pack
// manager patches them.
struct MemorySet {
  std::vector<MkvBytes> files;
  std::vector<int64_t> starts;
  size_t head = 0;

  void Patch(const MkvPatch &patch) {
    size_t v = files.size() - 1;
    while (v > 0 && starts[v] > patch.position) --v;
    const size_t offset = (v == 0 ? 0 : head) + static_cast<size_t>(patch.position - starts[v]);
    std::memcpy(files[v].data() + offset, patch.bytes.data(), patch.bytes.size());
  }
};

// Writes `bytes` in writes of 1000 bytes; every volume ends at the first
// cut in its last `near` bytes before `boundary`.
MemorySet Record(CMkvSplitter &splitter, const MkvBytes &bytes, int64_t boundary, int64_t nearRoom) {
  MemorySet set;
  set.files.emplace_back();
  set.starts.push_back(0);
  size_t at = 0;
  while (at < bytes.size()) {
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(1000, bytes.size() - at));
    const int64_t used = static_cast<int64_t>(set.files.back().size());
    const int64_t room = boundary - used;
    const bool split = splitter.Scan(const_cast<uint8_t *>(bytes.data() + at), &length, room < nearRoom,
                                     at + length == bytes.size(), room, used == static_cast<int64_t>(set.head) && at > 0);
    set.files.back().insert(set.files.back().end(), bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at + length));
    at += length;
    for (const MkvPatch &patch : splitter.TakePatches()) set.Patch(patch);
    if (split) {
      set.head = splitter.VolumeHeader().size();
      set.files.push_back(splitter.VolumeHeader());
      set.starts.push_back(static_cast<int64_t>(at));
    }
  }
  return set;
}

// The element with `id` among the Segment's children, as an offset from
// the Segment's data (-1 none); `segmentData` and `segmentSize` are set.
struct Level1 {
  uint32_t id;
  int64_t at;
  uint64_t bytes;
};
std::vector<Level1> ChildrenOfSegment(const MkvBytes &file, int64_t *segmentData, uint64_t *segmentSize) {
  std::vector<Level1> children;
  EbmlHead head;
  size_t at = 0;
  EXPECT_EQ(ReadEbmlHead(file.data(), file.size(), &head), EbmlRead::kElement);
  at += head.HeadBytes() + head.size;
  EXPECT_EQ(ReadEbmlHead(file.data() + at, file.size() - at, &head), EbmlRead::kElement);
  EXPECT_EQ(head.id, static_cast<uint32_t>(kMkvSegmentId));
  at += head.HeadBytes();
  *segmentData = static_cast<int64_t>(at);
  *segmentSize = head.size;
  while (at < file.size()) {
    if (ReadEbmlHead(file.data() + at, file.size() - at, &head) != EbmlRead::kElement || head.UnknownSize()) break;
    children.push_back({head.id, static_cast<int64_t>(at) - *segmentData, head.HeadBytes() + head.size});
    at += head.HeadBytes() + head.size;
  }
  return children;
}

// A Tags element as ffmpeg writes it: a CRC-32 first, the ENCODER of the
// file and a track's DURATION (the whole stream's).
MkvBytes TestTags() {
  const auto text = [](const char *value) { return MkvBytes(value, value + std::strlen(value)); };
  MkvBytes encoder = Element(kMkvTagId, Element(kMkvSimpleTagId, Join({Element(kMkvTagNameId, text("ENCODER")),
                                                                       Element(0x4487, text("Lavf"))})));
  MkvBytes duration = Element(kMkvTagId, Element(kMkvSimpleTagId, Join({Element(kMkvTagNameId, text("DURATION")),
                                                                        Element(0x4487, text("00:00:10.000000000"))})));
  MkvBytes tags = Element(kMkvTagsId, Join({Element(kEbmlCrc32Id, {0, 0, 0, 0}), encoder, duration}));
  return tags;
}

TEST(MkvFinisher, EveryVolumeBecomesAFileOfItsOwn) {
  // Ten Clusters of 25 video frames 40 apart, the first of each a key
  // frame; the muxer's SeekHead with a Void behind it, as ffmpeg leaves
  // room; Info with a Duration (ffmpeg to a file) or none (to a pipe).
  for (const bool muxerDuration : {true, false}) {
    SCOPED_TRACE(muxerDuration ? "Info with a Duration" : "Info without a Duration");
    MkvBytes info = Element(kMkvInfoId, Join({Uint(kMkvTimestampScaleId, 1000000),
                                              Element(kMkvDurationId, MkvBytes(8, 0))}));
    if (!muxerDuration) info = Element(kMkvInfoId, Join({Element(kEbmlCrc32Id, {0, 0, 0, 0}), Uint(kMkvTimestampScaleId, 1000000)}));
    MkvBytes bytes = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), Element(kMkvSeekHeadId, MkvBytes(40, 0)), Element(kEbmlVoidId, MkvBytes(50, 0)),
                           info, TestTracks(), TestTags()});
    for (int c = 0; c < 10; ++c) {
      MkvBytes blocks;
      for (int f = 0; f < 25; ++f) blocks = Join({blocks, SimpleBlock(1, static_cast<int16_t>(f * 40), f == 0, 400)});
      bytes = Join({bytes, Cluster(static_cast<uint64_t>(c) * 1000, blocks)});
    }
    CMkvSplitter splitter;
    MemorySet set = Record(splitter, bytes, 40000, 15000);
    ASSERT_GE(set.files.size(), 3u);
    MkvSetAccess access;
    access.volumes = static_cast<int32_t>(set.files.size());
    access.start = [&](int32_t v) { return set.starts[v]; };
    access.dataBytes = [&](int32_t v) { return static_cast<int64_t>(set.files[v].size() - (v == 0 ? 0 : set.head)); };
    access.headBytes = set.head;
    access.write = [&](int32_t v, int64_t offset, const std::vector<uint8_t> &data) {
      MkvBytes &file = set.files[v];
      if (file.size() < offset + data.size()) file.resize(offset + data.size());
      std::memcpy(file.data() + offset, data.data(), data.size());
      return true;
    };
    CMkvFinisher finisher(splitter.Records(), access);
    ASSERT_TRUE(finisher.FinishVolumes());

    for (size_t v = 0; v < set.files.size(); ++v) {
      const MkvBytes &file = set.files[v];
      int64_t data = 0;
      uint64_t size = 0;
      const std::vector<Level1> children = ChildrenOfSegment(file, &data, &size);
      EXPECT_EQ(size, file.size() - static_cast<size_t>(data)) << v;
      ASSERT_FALSE(children.empty());
      EXPECT_EQ(children[0].id, static_cast<uint32_t>(kMkvSeekHeadId)) << v;
      auto find = [&](uint32_t id) {
        for (const Level1 &child : children) {
          if (child.id == id) return child.at;
        }
        return int64_t{-1};
      };
      // The SeekHead's entries lead to the elements they name.
      const int64_t cues = find(kMkvCuesId);
      ASSERT_GE(cues, 0) << v;
      const MkvBytes seekHead(file.begin() + data + children[0].at, file.begin() + data + children[0].at +
                                                                        static_cast<long>(children[0].bytes));
      for (uint32_t id : {static_cast<uint32_t>(kMkvInfoId), static_cast<uint32_t>(kMkvTracksId),
                          static_cast<uint32_t>(kMkvCuesId)}) {
        MkvBytes idBytes(4);
        for (int i = 0; i < 4; ++i) idBytes[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
        const auto entry = std::search(seekHead.begin(), seekHead.end(), idBytes.begin(), idBytes.end());
        ASSERT_NE(entry, seekHead.end()) << v << " " << std::hex << id;
        // The SeekPosition follows the SeekID: 53 AC 88 and 8 bytes.
        const uint64_t position = ReadEbmlUnsigned(&*(entry + 7), 8);
        EXPECT_EQ(static_cast<int64_t>(position), find(id)) << v << " " << std::hex << id;
      }
      // Every cue point names a Cluster of this volume whose first block is
      // a key frame.
      const size_t cuesAt = static_cast<size_t>(data + cues);
      size_t clusters = 0;
      for (size_t at = cuesAt; at + 10 <= file.size(); ++at) {
        if (file[at] != 0xF1 || file[at + 1] != 0x88) continue;
        const uint64_t cluster = ReadEbmlUnsigned(file.data() + at + 2, 8);
        const size_t physical = static_cast<size_t>(data) + cluster;
        ASSERT_LT(physical + 4, file.size());
        EXPECT_EQ(ReadEbmlUnsigned(file.data() + physical, 4), kMkvClusterId) << v;
        ++clusters;
      }
      EXPECT_GE(clusters, 1u) << v;
      // Its own Duration, in its Info: the span of its frames, the last one's
      // 40 included, so 1000 per Cluster; Info's CRC-32 holds.
      const int64_t infoAt = find(kMkvInfoId);
      ASSERT_GE(infoAt, 0) << v;
      EbmlHead infoHead;
      ASSERT_EQ(ReadEbmlHead(file.data() + data + infoAt, 12, &infoHead), EbmlRead::kElement);
      const MkvBytes infoBytes(file.begin() + data + infoAt,
                               file.begin() + data + infoAt + static_cast<long>(infoHead.HeadBytes() + infoHead.size));
      const uint8_t durationId[] = {0x44, 0x89, 0x88};
      const auto durationAt = std::search(infoBytes.begin(), infoBytes.end(), std::begin(durationId), std::end(durationId));
      ASSERT_NE(durationAt, infoBytes.end()) << v;
      double duration = 0;
      uint64_t bits = ReadEbmlUnsigned(&*(durationAt + 3), 8);
      std::memcpy(&duration, &bits, 8);
      EXPECT_DOUBLE_EQ(duration, 1000.0 * static_cast<double>(clusters)) << v;
      if (!muxerDuration) {
        const size_t crcAt = infoHead.HeadBytes();
        ASSERT_EQ(infoBytes[crcAt], kEbmlCrc32Id) << v;
        uint32_t crc = 0;
        for (int i = 0; i < 4; ++i) crc |= static_cast<uint32_t>(infoBytes[crcAt + 2 + i]) << (8 * i);
        EXPECT_EQ(crc, EbmlCrc32(infoBytes.data() + crcAt + 6, infoBytes.size() - crcAt - 6)) << v;
      }
      // The whole stream's DURATION tag is gone, the ENCODER stays.
      const std::string text(file.begin(), file.end());
      EXPECT_EQ(text.find("DURATION"), std::string::npos) << v;
      EXPECT_NE(text.find("ENCODER"), std::string::npos) << v;
    }
  }
}

TEST(MkvFinisher, CuesThatDoNotReachTheDiskAreCutOffAndNothingPointsAtThem) {
  MkvBytes bytes = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), Element(kMkvSeekHeadId, MkvBytes(40, 0)),
                         Element(kEbmlVoidId, MkvBytes(50, 0)), TestInfo(), TestTracks()});
  for (int c = 0; c < 6; ++c) {
    bytes = Join({bytes, Cluster(static_cast<uint64_t>(c) * 1000, SimpleBlock(1, 0, true, 9000))});
  }
  CMkvSplitter splitter;
  MemorySet set = Record(splitter, bytes, 30000, 20000);
  ASSERT_GE(set.files.size(), 2u);
  std::vector<size_t> lengths;
  for (const MkvBytes &file : set.files) lengths.push_back(file.size());
  std::vector<int32_t> cut;
  MkvSetAccess access;
  access.volumes = static_cast<int32_t>(set.files.size());
  access.start = [&](int32_t v) { return set.starts[v]; };
  access.dataBytes = [&](int32_t v) { return static_cast<int64_t>(set.files[v].size() - (v == 0 ? 0 : set.head)); };
  access.headBytes = set.head;
  // The disk is full: nothing can be appended behind a volume's data.
  access.write = [&](int32_t v, int64_t offset, const std::vector<uint8_t> &data) {
    MkvBytes &file = set.files[v];
    if (offset + data.size() > file.size()) return false;
    std::memcpy(file.data() + offset, data.data(), data.size());
    return true;
  };
  access.truncate = [&](int32_t v, int64_t offset) {
    cut.push_back(v);
    set.files[v].resize(static_cast<size_t>(offset));
    return true;
  };
  CMkvFinisher finisher(splitter.Records(), access);
  EXPECT_FALSE(finisher.FinishVolumes());
  EXPECT_EQ(cut.size(), set.files.size());
  for (size_t v = 0; v < set.files.size(); ++v) {
    EXPECT_EQ(set.files[v].size(), lengths[v]) << v;
    int64_t data = 0;
    uint64_t size = 0;
    const std::vector<Level1> children = ChildrenOfSegment(set.files[v], &data, &size);
    // The Segment ends with the volume; its SeekHead names no Cues.
    EXPECT_EQ(size, set.files[v].size() - static_cast<size_t>(data)) << v;
    const uint8_t cuesId[] = {0x1C, 0x53, 0xBB, 0x6B};
    EXPECT_EQ(std::search(set.files[v].begin(), set.files[v].end(), std::begin(cuesId), std::end(cuesId)),
              set.files[v].end())
        << v;
  }
}

TEST(MkvFinisher, ASeekHeadThatDoesNotFitItsRoomIsNotWritten) {
  const std::vector<std::pair<uint32_t, uint64_t>> entries = {{kMkvInfoId, 10}, {kMkvCuesId, 1000}};
  EXPECT_EQ(CMkvFinisher::SeekHeadIn(entries, 200).size(), 200u);
  // 5 bytes of SeekHead head, 21 bytes per entry.
  EXPECT_EQ(CMkvFinisher::SeekHeadIn(entries, 47).size(), 47u);
  EXPECT_TRUE(CMkvFinisher::SeekHeadIn(entries, 46).empty());
  EXPECT_TRUE(CMkvFinisher::SeekHeadIn(entries, 48).empty());  // a Void of 1 byte cannot be
  EXPECT_EQ(CMkvFinisher::SeekHeadIn(entries, 49).size(), 49u);
}

}  // namespace
