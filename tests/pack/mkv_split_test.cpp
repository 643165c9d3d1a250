// The Matroska splitter: the head every later volume begins with, cuts at
// Clusters and key frames, the rest of a divided Cluster under a new head,
// elements followed across writes, the hard boundary, and input it cannot
// follow.
#include <gtest/gtest.h>

#include <algorithm>

#include "mkv_builder.h"
#include "pack/mkv_split.h"

namespace {

constexpr size_t kNoCut = SIZE_MAX;
constexpr int64_t kRoomy = 3ll << 20;  // room for key frame cuts only

// Feeds `bytes` to the splitter in writes of `chunk` bytes (`nearChunk`
// once near the boundary, when given), near the boundary from `nearFrom`
// on, with the boundary `boundary` bytes into the stream (the first volume,
// empty at the start). As the staging ring does, a write the splitter
// shortens without a cut comes again with the next bytes behind it. Answers
// the first cut's stream offset, or kNoCut.
size_t FirstCut(CMkvSplitter &splitter, MkvBytes bytes, size_t chunk, size_t nearFrom, int64_t boundary,
                size_t nearChunk = 0) {
  size_t at = 0;
  size_t held = 0;  // offered before and not taken
  while (at < bytes.size()) {
    const size_t piece = nearChunk != 0 && at + chunk > nearFrom ? nearChunk : chunk;
    uint32_t length = static_cast<uint32_t>(std::min(held + piece, bytes.size() - at));
    const bool last = at + length == bytes.size();
    const bool nearEnd = at + length > nearFrom;
    const int64_t room = boundary - static_cast<int64_t>(at);
    const uint32_t offered = length;
    if (splitter.Scan(bytes.data() + at, &length, nearEnd, last, room < 0 ? 0 : room, at == 0)) return at + length;
    held = offered - length;
    at += length;
  }
  return kNoCut;
}

struct Stream {
  MkvBytes bytes;
  size_t mark;  // where the case expects the cut
};

// The opening, a Cluster of a key frame, then `second` and `third`
// Clusters; near the boundary from the second Cluster's end.
Stream ThreeClusters(const MkvBytes &second, const MkvBytes &third, size_t markInThird) {
  MkvBytes opening = TestOpening();
  MkvBytes first = Cluster(0, Join({SimpleBlock(1, 0, true, 300), SimpleBlock(2, 0, true, 50)}));
  MkvBytes bytes = Join({opening, first, second});
  const size_t mark = bytes.size() + markInThird;
  bytes = Join({bytes, third});
  return {bytes, mark};
}

TEST(MkvSplitter, LaterVolumesBeginWithTheHeadAPlayerNeedsBeforeTheFirstCluster) {
  const MkvBytes second = Cluster(1000, SimpleBlock(1, 0, false, 200));
  const MkvBytes third = Cluster(2000, SimpleBlock(1, 0, true, 200));
  const Stream stream = ThreeClusters(second, third, 0);
  MkvBytes slot(kMkvSlotBytes);
  WriteEbmlVoid(slot.data(), slot.size());
  // No SeekHead (its positions would point into the first volume), but room
  // for one.
  MkvBytes seekRoom(kMkvSeekRoomBytes);
  WriteEbmlVoid(seekRoom.data(), seekRoom.size());
  // Info gets room for the volume's own Duration: a Void of 11 bytes, its
  // size field 8 bytes wide.
  MkvBytes room(11);
  WriteEbmlVoid(room.data(), room.size());
  const MkvBytes infoBody = Join({Uint(kMkvTimestampScaleId, 1000000), room});
  MkvBytes info = {0x15, 0x49, 0xA9, 0x66, 0, 0, 0, 0, 0, 0, 0, 0};
  WriteEbmlSize(info.data() + 4, infoBody.size(), 8);
  info = Join({info, infoBody});
  const MkvBytes expected = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), seekRoom, info, TestTracks(),
                                  Element(kMkvTagsId, MkvBytes(10, 0x22)), slot});
  // The same whatever the writes' lengths: elements are followed across them.
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{13}, size_t{100}}) {
    CMkvSplitter splitter;
    EXPECT_EQ(FirstCut(splitter, stream.bytes, chunk, stream.mark - third.size(), kRoomy, 4096), stream.mark) << chunk;
    EXPECT_TRUE(splitter.VolumeHeader() == expected) << chunk;
    EXPECT_EQ(splitter.VideoTrack(), kTestVideoTrack);
    EXPECT_FALSE(splitter.LostTrack());
  }
}

TEST(MkvSplitter, CutsFallAtClustersOpenedByKeyFramesOrAtKeyFramesInsideClusters) {
  const MkvBytes audio = SimpleBlock(2, 0, true, 40);
  const MkvBytes delta = SimpleBlock(1, 40, false, 200);
  const MkvBytes key = SimpleBlock(1, 80, true, 200);
  const size_t head = Cluster(3000, {}).size();
  struct Case {
    const char *what;
    MkvBytes third;
    size_t markInThird;  // kNoCut: no cut at all
    bool continues;      // the cut divides the Cluster
  } cases[] = {
      {"a Cluster whose first block is a key frame", Cluster(3000, Join({key, delta})), 0, false},
      {"audio before the key frame: the Cluster still opens the volume", Cluster(3000, Join({audio, key, delta})), 0,
       false},
      {"a key frame after a delta frame: cut at it", Cluster(3000, Join({delta, audio, key})),
       head + delta.size() + audio.size(), true},
      {"no key frame: no cut", Cluster(3000, Join({delta, audio, delta})), kNoCut, false},
      {"a BlockGroup without ReferenceBlock is a key frame", Cluster(3000, BlockGroup(1, 0, false, 100)), 0, false},
      {"a BlockGroup with a ReferenceBlock is not", Cluster(3000, BlockGroup(1, 0, true, 100)), kNoCut, false},
      {"a key frame of the audio track is not a video key frame", Cluster(3000, Join({audio, delta})), kNoCut, false},
  };
  const MkvBytes second = Cluster(1000, SimpleBlock(1, 0, false, 200));
  for (const Case &c : cases) {
    const Stream stream = ThreeClusters(second, c.third, c.markInThird == kNoCut ? 0 : c.markInThird);
    CMkvSplitter splitter;
    const size_t cut = FirstCut(splitter, stream.bytes, 64, stream.mark - (c.markInThird == kNoCut ? 0 : c.markInThird) - 1, kRoomy);
    EXPECT_EQ(cut, c.markInThird == kNoCut ? kNoCut : stream.mark) << c.what;
    if (cut == kNoCut) continue;
    const MkvBytes &header = splitter.VolumeHeader();
    const MkvBytes slot(header.end() - kMkvSlotBytes, header.end());
    EbmlHead slotHead;
    ASSERT_EQ(ReadEbmlHead(slot.data(), slot.size(), &slotHead), EbmlRead::kElement);
    EXPECT_EQ(slotHead.id, c.continues ? static_cast<uint32_t>(kMkvClusterId) : static_cast<uint32_t>(kEbmlVoidId))
        << c.what;
    if (!c.continues) continue;
    // The rest under a Cluster of unknown size with the divided one's
    // timestamp; the Cluster left behind gets the size of what it keeps.
    EXPECT_TRUE(slotHead.UnknownSize());
    EXPECT_EQ(ReadEbmlUnsigned(slot.data() + 14, 8), 3000u) << c.what;
    const std::vector<MkvPatch> patches = splitter.TakePatches();
    ASSERT_EQ(patches.size(), 1u) << c.what;
    const size_t clusterStart = stream.mark - c.markInThird;
    EXPECT_EQ(patches[0].position, static_cast<int64_t>(clusterStart + 4));
    MkvBytes field(8);
    WriteEbmlSize(field.data(), c.markInThird - 12, 8);
    EXPECT_EQ(patches[0].bytes, field) << c.what;
  }
}

TEST(MkvSplitter, AWantedSplitTakesTheFirstKeyFrameWhateverTheSpacingExpects) {
  // Three key frame Clusters make the spacing known; with 3 MiB left the
  // next key frame is expected to fit, so only a wanted split ends there.
  const MkvBytes key = SimpleBlock(1, 0, true, 300);
  MkvBytes bytes = Join({TestOpening(), Cluster(0, key), Cluster(1000, key), Cluster(2000, key),
                         Cluster(3000, SimpleBlock(1, 0, false, 300))});
  const size_t mark = bytes.size();
  bytes = Join({bytes, Cluster(4000, key)});
  for (const bool wanted : {false, true}) {
    CMkvSplitter splitter;
    splitter.WantSplitFrom(wanted ? 0 : -1);
    EXPECT_EQ(FirstCut(splitter, bytes, 64, mark - 400, kRoomy), wanted ? mark : kNoCut) << wanted;
  }
}

TEST(MkvSplitter, AudioAloneIsCutAtAnyCluster) {
  MkvBytes bytes = Join({TestOpening(false), Cluster(0, SimpleBlock(2, 0, false, 300))});
  const size_t mark = bytes.size();
  bytes = Join({bytes, Cluster(1000, SimpleBlock(2, 0, false, 300))});
  CMkvSplitter splitter;
  EXPECT_EQ(FirstCut(splitter, bytes, 50, mark - 10, kRoomy), mark);
  EXPECT_EQ(splitter.VideoTrack(), 0u);
}

TEST(MkvSplitter, WithLittleRoomLeftAnyClusterOpensTheNextVolume) {
  const Stream stream = ThreeClusters(Cluster(1000, SimpleBlock(1, 0, false, 200)),
                                      Cluster(2000, SimpleBlock(1, 0, false, 200)), 0);
  CMkvSplitter splitter;
  const int64_t boundary = static_cast<int64_t>(stream.bytes.size()) + (kMkvAnyClusterRoom / 2);
  EXPECT_EQ(FirstCut(splitter, stream.bytes, 64, stream.mark - 1, boundary), stream.mark);
}

TEST(MkvSplitter, TheBoundaryHoldsWhenNoKeyFrameComesInTime) {
  // One Cluster, its key frame written away from the boundary, then delta
  // frames only: the block that would cross the boundary opens the next
  // volume, inside the Cluster.
  MkvBytes blocks = SimpleBlock(1, 0, true, 100);
  for (int i = 1; i < 20; ++i) blocks = Join({blocks, SimpleBlock(1, static_cast<int16_t>(i * 40), false, 500)});
  const MkvBytes opening = TestOpening();
  const MkvBytes bytes = Join({opening, Cluster(1000, blocks, true)});
  const size_t keyEnd = opening.size() + 12 + 6 + 4 + 106;
  const int64_t boundary = static_cast<int64_t>(keyEnd + 3000);
  CMkvSplitter splitter;
  const size_t cut = FirstCut(splitter, bytes, 128, keyEnd + 128, boundary);
  ASSERT_NE(cut, kNoCut);
  EXPECT_LE(cut, static_cast<size_t>(boundary));
  EXPECT_GT(cut + 510, static_cast<size_t>(boundary));  // the last block that fits stays
  // The Cluster left behind: its size and its CRC-32 made a Void.
  const std::vector<MkvPatch> patches = splitter.TakePatches();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].position, static_cast<int64_t>(opening.size() + 4));
  EXPECT_EQ(patches[1].position, static_cast<int64_t>(opening.size() + 12));
  EXPECT_EQ(patches[1].bytes, (MkvBytes{0xEC, 0x84, 0, 0, 0, 0}));
}

TEST(MkvSplitter, AnElementLargerThanAVolumeIsCutByTheBoundary) {
  MkvBytes bytes = Join({TestOpening(), Cluster(0, SimpleBlock(1, 0, true, 100))});
  bytes = Join({bytes, Cluster(1000, SimpleBlock(1, 0, false, 20000))});
  const size_t block = bytes.size() - SimpleBlock(1, 0, false, 20000).size();
  CMkvSplitter splitter;
  uint32_t length = static_cast<uint32_t>(block);
  ASSERT_FALSE(splitter.Scan(bytes.data(), &length, false, false, INT64_MAX, true));
  ASSERT_EQ(length, block);
  // The block opens an empty volume and does not fit in it.
  length = static_cast<uint32_t>(bytes.size() - block);
  EXPECT_TRUE(splitter.Scan(bytes.data() + block, &length, true, true, 5000, true));
  EXPECT_EQ(length, 5000u);
}

TEST(MkvSplitter, NearTheBoundaryABlockHeadCutByTheWriteWaitsForItsRest) {
  const MkvBytes third = Cluster(2000, Join({SimpleBlock(1, 0, false, 100), SimpleBlock(1, 40, true, 100)}));
  Stream stream = ThreeClusters(Cluster(1000, SimpleBlock(1, 0, false, 200)), third, 16 + 106);
  CMkvSplitter splitter;
  const size_t clusterStart = stream.mark - (16 + 106);
  uint32_t length = static_cast<uint32_t>(clusterStart);
  ASSERT_FALSE(splitter.Scan(stream.bytes.data(), &length, false, false, kRoomy, true));
  // This write ends 4 bytes into the key frame's SimpleBlock.
  length = static_cast<uint32_t>(stream.mark + 4 - clusterStart);
  EXPECT_FALSE(splitter.Scan(stream.bytes.data() + clusterStart, &length, true, false, kRoomy, false));
  EXPECT_EQ(length, stream.mark - clusterStart);
  length = static_cast<uint32_t>(stream.bytes.size() - stream.mark);
  EXPECT_TRUE(splitter.Scan(stream.bytes.data() + stream.mark, &length, true, false, kRoomy, false));
  EXPECT_EQ(length, 0u);
}

TEST(MkvSplitter, TheFirstCutMakesTheFirstVolumesSegmentSizeUnknown) {
  const Stream stream = ThreeClusters(Cluster(1000, SimpleBlock(1, 0, false, 200)),
                                      Cluster(2000, SimpleBlock(1, 0, true, 200)), 0);
  MkvBytes bytes = stream.bytes;
  const size_t segmentAt = TestEbmlHeader().size();
  bytes.erase(bytes.begin() + static_cast<long>(segmentAt), bytes.begin() + static_cast<long>(segmentAt + 12));
  MkvBytes known = {0x18, 0x53, 0x80, 0x67, 0, 0, 0, 0, 0, 0, 0, 0};
  WriteEbmlSize(known.data() + 4, bytes.size() - segmentAt, 8);
  bytes.insert(bytes.begin() + static_cast<long>(segmentAt), known.begin(), known.end());
  CMkvSplitter splitter;
  ASSERT_EQ(FirstCut(splitter, bytes, 100, stream.mark - 300, kRoomy), stream.mark);
  const std::vector<MkvPatch> patches = splitter.TakePatches();
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].position, static_cast<int64_t>(segmentAt + 4));
  EXPECT_EQ(patches[0].bytes, (MkvBytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(MkvSplitter, WritesThatGoBackKeepWhatTheCutsPatched) {
  MkvBytes blocks = Join({SimpleBlock(1, 0, false, 300), SimpleBlock(1, 40, true, 300)});
  const MkvBytes opening = TestOpening();
  const MkvBytes bytes = Join({opening, Cluster(0, SimpleBlock(1, 0, true, 100)), Cluster(1000, blocks)});
  const size_t second = bytes.size() - Cluster(1000, blocks).size();
  CMkvSplitter splitter;
  const size_t cut = FirstCut(splitter, bytes, 32, second + 40, kRoomy);
  ASSERT_EQ(cut, bytes.size() - SimpleBlock(1, 40, true, 300).size());
  const std::vector<MkvPatch> patches = splitter.TakePatches();
  ASSERT_EQ(patches.size(), 1u);
  // The muxer writes the divided Cluster's whole size over the patch, and
  // some bytes around it: those stay, the patched ones are kept.
  MkvBytes rewrite(bytes.begin() + static_cast<long>(second), bytes.begin() + static_cast<long>(second + 16));
  const MkvBytes original = rewrite;
  splitter.KeepPatchesIn(rewrite.data(), static_cast<uint32_t>(rewrite.size()), second);
  EXPECT_TRUE(std::equal(rewrite.begin() + 4, rewrite.begin() + 12, patches[0].bytes.begin()));
  EXPECT_TRUE(std::equal(rewrite.begin(), rewrite.begin() + 4, original.begin()));
  EXPECT_TRUE(std::equal(rewrite.begin() + 12, rewrite.end(), original.begin() + 12));
  // A write that covers only the last byte of the size field.
  uint8_t last = 0x99;
  splitter.KeepPatchesIn(&last, 1, second + 11);
  EXPECT_EQ(last, patches[0].bytes[7]);
}

TEST(MkvSplitter, AKeyFramesHeadWrittenBeforeItsFlagsIsCarriedIntoTheNextVolume) {
  // A muxer that places its bytes writes a block's id and size apart from
  // the rest; the write is taken whole (no waiting for more).
  const MkvBytes key = SimpleBlock(1, 40, true, 300);
  const MkvBytes opening = TestOpening();
  const MkvBytes cluster = Cluster(1000, Join({SimpleBlock(1, 0, false, 300), key}));
  MkvBytes bytes = Join({opening, Cluster(0, SimpleBlock(1, 0, true, 100)), cluster});
  const size_t keyAt = bytes.size() - key.size();
  const size_t clusterAt = bytes.size() - cluster.size();
  CMkvSplitter splitter;
  uint32_t length = static_cast<uint32_t>(keyAt + 3);  // id, a 2-byte size
  ASSERT_FALSE(splitter.Scan(bytes.data(), &length, false, true, kRoomy, true));
  ASSERT_EQ(length, keyAt + 3);
  length = static_cast<uint32_t>(bytes.size() - keyAt - 3);
  ASSERT_TRUE(splitter.Scan(bytes.data() + keyAt + 3, &length, true, true, kRoomy, false));
  EXPECT_EQ(length, 0u);
  // The key frame is the next volume's: the volume left ends with the
  // delta frame before it, at 1000.
  ASSERT_FALSE(splitter.Records().times.empty());
  EXPECT_EQ(splitter.Records().times[0].last, 1000);
  // The next volume's head ends with the Cluster head, a Void and the three
  // carried bytes; where they were, a Void of three bytes.
  const MkvBytes &header = splitter.VolumeHeader();
  EXPECT_TRUE(std::equal(header.end() - 3, header.end(), key.begin()));
  EbmlHead filler;
  ASSERT_EQ(ReadEbmlHead(header.data() + header.size() - kMkvSlotBytes + kMkvClusterHeadBytes, 24, &filler),
            EbmlRead::kElement);
  EXPECT_EQ(filler.id, static_cast<uint32_t>(kEbmlVoidId));
  EXPECT_EQ(filler.HeadBytes() + filler.size, kMkvSlotBytes - kMkvClusterHeadBytes - 3);
  const std::vector<MkvPatch> patches = splitter.TakePatches();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].position, static_cast<int64_t>(clusterAt + 4));
  EXPECT_EQ(patches[1].position, static_cast<int64_t>(keyAt));
  EXPECT_EQ(patches[1].bytes, (MkvBytes{0xEC, 0x81, 0x00}));
  // The same bytes again in the new volume: no second cut before that block.
  length = static_cast<uint32_t>(bytes.size() - keyAt - 3);
  EXPECT_FALSE(splitter.Scan(bytes.data() + keyAt + 3, &length, true, true, kRoomy, true));
}

TEST(MkvSplitter, InputItCannotFollowIsCutBySizeAndFollowedAgainFromTheNextCluster) {
  const MkvBytes delta = Cluster(1000, SimpleBlock(1, 0, false, 200));
  const MkvBytes key = Cluster(2000, SimpleBlock(1, 0, true, 200));
  MkvBytes lying = delta;
  lying[12 + 4 + 1] = 0x7F;  // the SimpleBlock claims more than its Cluster holds
  struct Case {
    const char *what;
    MkvBytes before;  // between the first Cluster and the key frame Cluster
    // The cut with the boundary 100 bytes into those bytes.
    enum { kAtBoundary, kAtBadBytes, kAtKeyCluster } cutNearThem;
  } cases[] = {
      {"garbage between Clusters", MkvBytes(300, 0x00), Case::kAtBoundary},
      // Its Cluster head is still read: with so little room it opens a volume.
      {"a block larger than its Cluster", lying, Case::kAtBadBytes},
      // Followed again at the next Cluster, before the boundary.
      {"an unknown size where none may be", Join({UnknownSizeHead(kMkvTagsId), MkvBytes(50, 0x33)}),
       Case::kAtKeyCluster},
  };
  for (const Case &c : cases) {
    const Stream stream = ThreeClusters(c.before, key, 0);
    CMkvSplitter splitter;
    EXPECT_EQ(FirstCut(splitter, stream.bytes, 64, stream.mark - 1, kRoomy), stream.mark) << c.what;
    EXPECT_TRUE(splitter.LostTrack()) << c.what;
    // The boundary holds while the walk is lost.
    CMkvSplitter lost;
    const size_t badStart = stream.mark - c.before.size();
    const int64_t boundary = static_cast<int64_t>(badStart + 100);
    const size_t expected = c.cutNearThem == Case::kAtBoundary   ? static_cast<size_t>(boundary)
                            : c.cutNearThem == Case::kAtBadBytes ? badStart
                                                                 : stream.mark;
    EXPECT_EQ(FirstCut(lost, stream.bytes, 64, badStart, boundary), expected) << c.what;
  }
  // Without Tracks nothing can be judged: cut by size only.
  MkvBytes noTracks = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), TestInfo(),
                            Cluster(0, SimpleBlock(1, 0, true, 300)), key, key});
  CMkvSplitter splitter;
  EXPECT_EQ(FirstCut(splitter, noTracks, 64, 0, static_cast<int64_t>(noTracks.size() - 10)), noTracks.size() - 10);
  EXPECT_TRUE(splitter.LostTrack());
  EXPECT_FALSE(splitter.TracksKnown());
}

}  // namespace
