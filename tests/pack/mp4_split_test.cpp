// The fragmented MP4 splitter, driven as the staging writer drives it:
// writes of a few KiB, bytes held back offered again with the next ones,
// the last write flushed. Each volume is the bytes the extended file would
// hold: the first one's data, every later one's head and data.
#include <gtest/gtest.h>

#include <algorithm>

#include "pack/mp4_split.h"
#include "tests/media/iso_builder.h"
#include "tests/media/iso_samples.h"

namespace {

struct Volumes {
  std::vector<IsoBytes> files;
  std::vector<size_t> heads;  // the head's size in each file
  IsoBytes data;              // every volume's data, in order
};

// `wantFrom`: a split is wanted from that stream offset on, until it is
// taken (-1: none).
Volumes Drive(const IsoBytes &input, int64_t boundary, size_t writeBytes = 3000, int64_t wantFrom = -1) {
  CMp4Splitter splitter;
  splitter.WantSplitFrom(wantFrom);
  Volumes out;
  out.files.emplace_back();
  out.heads.push_back(0);
  size_t pos = 0;
  size_t offered = writeBytes;
  for (int guard = 0; pos < input.size() && guard < 100000; ++guard) {
    const size_t left = input.size() - pos;
    const bool flush = offered >= left;
    IsoBytes write(input.begin() + pos, input.begin() + pos + std::min(offered, left));
    uint32_t length = static_cast<uint32_t>(write.size());
    const int64_t room = boundary - static_cast<int64_t>(out.files.back().size());
    const bool split = splitter.Scan(write.data(), &length, false, flush, room);
    EXPECT_LE(length, write.size());
    out.files.back().insert(out.files.back().end(), write.begin(), write.begin() + length);
    out.data.insert(out.data.end(), write.begin(), write.begin() + length);
    pos += length;
    // What the file left is offered again, with more behind it.
    offered = length == 0 && !split ? offered * 2 : writeBytes;
    if (split) {
      splitter.WantSplitFrom(-1);
      out.files.push_back(splitter.InitSegment());
      out.heads.push_back(splitter.InitSegment().size());
    }
    // The extended file places every later volume's data behind a head of
    // one size.
    if (out.heads.size() > 1) {
      EXPECT_EQ(splitter.VolumeHeaderSize(), out.heads[1]);
    }
  }
  EXPECT_EQ(pos, input.size());
  return out;
}

// The boxes of a volume's data after its head, by type.
std::vector<std::string> TopLevelTypes(const IsoBytes &file, size_t from) {
  std::vector<std::string> types;
  for (size_t at = from; at + 8 <= file.size();) {
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(file.data() + at, file.size() - at, &header) != IsoHeaderRead::kBox) break;
    types.emplace_back(reinterpret_cast<const char *>(file.data() + at + 4), 4);
    if (header.toEnd) break;
    at += header.size;
  }
  return types;
}

// Whether the moof at `at` opens on a video sync sample.
bool OpensOnSync(const IsoBytes &file, size_t at) {
  IsoMovie movie;
  movie.tracks.push_back({1, IsoType("vide"), 12800, true, 512, kNonSyncFlags});
  IsoBoxHeader header;
  if (ReadIsoBoxHeader(file.data() + at, file.size() - at, &header) != IsoHeaderRead::kBox) return false;
  if (header.type == IsoType("styp")) return OpensOnSync(file, at + header.size);
  IsoFragment fragment;
  ReadIsoFragment(file.data() + at + 8, header.size - 8, movie, &fragment);
  const IsoTrackFragment *video = fragment.Track(1);
  return video != nullptr && video->flagsKnown && IsIsoSyncSample(video->firstFlags);
}

// A stream of `count` fragments; `sync(i)` says whether fragment i opens on
// a sync sample.
template <typename Sync>
IsoBytes Stream(int count, Sync sync, uint32_t payload = 4000) {
  IsoBytes out = InitSegment();
  for (int i = 0; i < count; ++i) {
    FragmentSpec spec;
    spec.sync = sync(i);
    spec.sequence = static_cast<uint32_t>(i + 1);
    spec.decodeTime = static_cast<uint64_t>(i) * 2048;
    spec.payload = payload;
    out = Join({out, Fragment(spec)});
  }
  return out;
}

void ExpectWholeAndUnderTheBoundary(const Volumes &volumes, const IsoBytes &input, int64_t boundary) {
  EXPECT_EQ(volumes.data, input);  // nothing lost, nothing doubled
  for (const IsoBytes &file : volumes.files) EXPECT_LE(static_cast<int64_t>(file.size()), boundary);
}

TEST(Mp4Split, EveryLaterVolumeBeginsWithTheInitSegmentAndASyncFragment) {
  const IsoBytes input = Stream(60, [](int i) { return i % 3 == 0; });
  for (int64_t boundary : {33000, 40000, 47000}) {
    SCOPED_TRACE(boundary);
    const Volumes volumes = Drive(input, boundary);
    ExpectWholeAndUnderTheBoundary(volumes, input, boundary);
    ASSERT_GE(volumes.files.size(), 3u);
    const std::vector<std::string> initTypes = TopLevelTypes(volumes.files[1], 0);
    ASSERT_GE(initTypes.size(), 3u);
    // ftyp and moov, the free box between them left out.
    EXPECT_EQ(initTypes[0], "ftyp");
    EXPECT_EQ(initTypes[1], "moov");
    for (size_t v = 1; v < volumes.files.size(); ++v) {
      SCOPED_TRACE(v);
      const IsoBytes &file = volumes.files[v];
      const std::vector<std::string> types = TopLevelTypes(file, volumes.heads[v]);
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(types.front(), "moof");
      EXPECT_TRUE(OpensOnSync(file, volumes.heads[v]));
      // Whole moof + mdat pairs only.
      EXPECT_EQ(types.size() % 2, 0u);
    }
    // A volume holds several sync intervals when they fit: no early cuts.
    EXPECT_GT(volumes.files[0].size(), static_cast<size_t>(boundary / 2));
  }
}

TEST(Mp4Split, WhenFragmentsRarelyOpenOnASyncSampleAVolumeBeginsInsideOneAtIt) {
  // Fragments of four video samples and two audio ones; a sync sample
  // every fifth fragment, always its third sample: no fragment opens on one.
  IsoBytes input = InitSegment();
  for (int i = 0; i < 60; ++i) {
    MixedSpec spec;
    spec.sequence = static_cast<uint32_t>(i + 1);
    spec.videoTime = static_cast<uint64_t>(i) * 4 * 512;
    spec.audioTime = static_cast<uint64_t>(i) * 2 * 1024;
    spec.seed = static_cast<uint8_t>(i * 7);
    spec.runs = {{1, {false, false, i % 5 == 0, false}, 1500}, {2, {true, true}, 300}};
    input = Join({input, MixedFragment(spec)});
  }
  const std::vector<IsoTestSample> want = IsoSamplesOf(input);
  for (int64_t boundary : {70000, 80000, 95000}) {
    for (size_t writeBytes : {1000u, 3000u, 20000u}) {
      SCOPED_TRACE(boundary);
      SCOPED_TRACE(writeBytes);
      const Volumes volumes = Drive(input, boundary, writeBytes);
      ASSERT_GE(volumes.files.size(), 3u);
      std::vector<IsoTestSample> got[2];
      for (size_t v = 0; v < volumes.files.size(); ++v) {
        const IsoBytes &file = volumes.files[v];
        EXPECT_LE(static_cast<int64_t>(file.size()), boundary) << v;
        const std::vector<IsoTestSample> samples = IsoSamplesOf(file);
        const std::vector<IsoTestSample> video = IsoTrackSamples(samples, 1);
        ASSERT_FALSE(video.empty()) << v;
        if (v > 0) {
          EXPECT_TRUE(IsIsoSyncSample(video.front().flags)) << v;
        }
        for (uint32_t track : {1u, 2u}) {
          const std::vector<IsoTestSample> of = IsoTrackSamples(samples, track);
          got[track - 1].insert(got[track - 1].end(), of.begin(), of.end());
        }
      }
      // Each track's samples over the volumes: the input's, bytes, times
      // and flags, each once.
      EXPECT_EQ(got[0], IsoTrackSamples(want, 1));
      EXPECT_EQ(got[1], IsoTrackSamples(want, 2));
    }
  }
}

TEST(Mp4Split, TheRestOfADividedFragmentPassesAsItsMdatsBodyUnread) {
  // As above, with the bytes of a box header (an mfra, which a later volume
  // renames) inside the sample behind each sync sample: the rest of a
  // divided fragment opens the next volume, and its samples are data.
  IsoBytes input = InitSegment();
  for (int i = 0; i < 60; ++i) {
    MixedSpec spec;
    spec.sequence = static_cast<uint32_t>(i + 1);
    spec.videoTime = static_cast<uint64_t>(i) * 4 * 512;
    spec.audioTime = static_cast<uint64_t>(i) * 2 * 1024;
    spec.seed = static_cast<uint8_t>(i * 7);
    spec.runs = {{1, {false, false, i % 5 == 0, false}, 1500}, {2, {true, true}, 300}};
    IsoBytes fragment = MixedFragment(spec);
    if (i % 5 == 0) {
      const size_t payload = fragment.size() - (4 * 1500 + 2 * 300);
      const uint8_t fake[8] = {0, 0, 0, 8, 'm', 'f', 'r', 'a'};
      std::copy(fake, fake + 8, fragment.begin() + static_cast<ptrdiff_t>(payload + 3 * 1500 + 100));
    }
    input = Join({input, fragment});
  }
  const std::vector<IsoTestSample> want = IsoSamplesOf(input);
  for (int64_t boundary : {70000, 80000, 95000}) {
    SCOPED_TRACE(boundary);
    const Volumes volumes = Drive(input, boundary, 3000);
    ASSERT_GE(volumes.files.size(), 3u);
    std::vector<IsoTestSample> got;
    for (const IsoBytes &file : volumes.files) {
      const std::vector<IsoTestSample> samples = IsoSamplesOf(file);
      got.insert(got.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(IsoTrackSamples(got, 1), IsoTrackSamples(want, 1));
    EXPECT_EQ(IsoTrackSamples(got, 2), IsoTrackSamples(want, 2));
  }
}

TEST(Mp4Split, WhenEveryFragmentIsSyncTheVolumeFillsUpToTheLastThatFits) {
  const IsoBytes input = Stream(30, [](int) { return true; });
  const int64_t boundary = 30000;
  const Volumes volumes = Drive(input, boundary);
  ExpectWholeAndUnderTheBoundary(volumes, input, boundary);
  ASSERT_GE(volumes.files.size(), 2u);
  const size_t fragment = Fragment(FragmentSpec{}).size();
  for (size_t v = 0; v + 1 < volumes.files.size(); ++v) {
    EXPECT_GT(volumes.files[v].size() + fragment, static_cast<size_t>(boundary)) << v;
  }
}

TEST(Mp4Split, AWantedSplitIsTakenByTheFirstSyncFragmentFromTheWantedByteOn) {
  // Every fourth fragment opens on a sync sample; the boundary is far.
  const IsoBytes input = Stream(20, [](int i) { return i % 4 == 0; });
  const size_t init = InitSegment().size();
  const size_t fragment = Fragment(FragmentSpec{}).size();
  struct Case {
    const char *what;
    int64_t wantFrom;
    size_t firstVolumeFragments;
  };
  const Case cases[] = {
      {"inside fragment 5: the sync fragment 8 opens the volume", static_cast<int64_t>(init + 5 * fragment + 9), 8},
      {"at sync fragment 4 itself", static_cast<int64_t>(init + 4 * fragment), 4},
      {"one byte past it: the next one", static_cast<int64_t>(init + 4 * fragment + 1), 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Volumes volumes = Drive(input, 1 << 30, 3000, c.wantFrom);
    ExpectWholeAndUnderTheBoundary(volumes, input, 1 << 30);
    ASSERT_EQ(2u, volumes.files.size());
    EXPECT_EQ(init + c.firstVolumeFragments * fragment, volumes.files[0].size());
    EXPECT_TRUE(OpensOnSync(volumes.files[1], volumes.heads[1]));
  }
}

TEST(Mp4Split, WithoutSyncFragmentsAVolumeBeginsAtAFragmentThatStillFits) {
  // Only the first fragment is sync: the room runs out with none in sight.
  const IsoBytes input = Stream(20, [](int i) { return i == 0; });
  const int64_t boundary = 30000;
  const Volumes volumes = Drive(input, boundary);
  ExpectWholeAndUnderTheBoundary(volumes, input, boundary);
  ASSERT_GE(volumes.files.size(), 2u);
  for (size_t v = 1; v < volumes.files.size(); ++v) {
    EXPECT_EQ(TopLevelTypes(volumes.files[v], volumes.heads[v]).front(), "moof") << v;
  }
}

TEST(Mp4Split, AFragmentLargerThanAVolumeIsCutBySizeAtTheBoundary) {
  IsoBytes input = Stream(2, [](int) { return true; });
  FragmentSpec big;
  big.sequence = 3;
  big.payload = 70000;
  input = Join({input, Fragment(big), Fragment(FragmentSpec{})});
  const int64_t boundary = 30000;
  const Volumes volumes = Drive(input, boundary);
  ExpectWholeAndUnderTheBoundary(volumes, input, boundary);
  EXPECT_GE(volumes.files.size(), 4u);
  // The big fragment starts its own volume first.
  EXPECT_EQ(TopLevelTypes(volumes.files[1], volumes.heads[1]).front(), "moof");
}

TEST(Mp4Split, BoxesInFrontOfAMoofGoWithItsFragment) {
  IsoBytes input = InitSegment();
  for (int i = 0; i < 20; ++i) {
    FragmentSpec spec;
    spec.sequence = static_cast<uint32_t>(i + 1);
    spec.withStyp = true;
    input = Join({input, Fragment(spec)});
  }
  const Volumes volumes = Drive(input, 20000);
  ExpectWholeAndUnderTheBoundary(volumes, input, 20000);
  ASSERT_GE(volumes.files.size(), 2u);
  for (size_t v = 1; v < volumes.files.size(); ++v) {
    const std::vector<std::string> types = TopLevelTypes(volumes.files[v], volumes.heads[v]);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], "styp");
    EXPECT_EQ(types[1], "moof");
  }
}

TEST(Mp4Split, TheMfraStaysInASingleVolumeAndIsFreeInALaterOne) {
  const IsoBytes mfra = Box("mfra", Box("mfro", FullBox(0, {24})));
  for (int fragments : {3, 30}) {
    SCOPED_TRACE(fragments);
    const IsoBytes input = Join({Stream(fragments, [](int) { return true; }), mfra});
    const Volumes volumes = Drive(input, 40000);
    const std::vector<std::string> types = TopLevelTypes(volumes.files.back(), volumes.heads.back());
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), volumes.files.size() == 1 ? "mfra" : "free");
    for (const IsoBytes &file : volumes.files) EXPECT_LE(file.size(), 40000u);
    EXPECT_EQ(volumes.data.size(), input.size());
  }
}

// The moofs of a volume's data and their explicit base data offsets.
std::vector<std::pair<size_t, uint64_t>> BaseOffsets(const IsoBytes &file, size_t from) {
  std::vector<std::pair<size_t, uint64_t>> found;
  for (size_t at = from; at + 8 <= file.size();) {
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(file.data() + at, file.size() - at, &header) != IsoHeaderRead::kBox || header.toEnd) break;
    if (header.type == IsoType("moof")) {
      for (size_t field : IsoBaseDataOffsetFields(file.data() + at + 8, header.size - 8)) {
        const size_t p = at + 8 + field;
        found.emplace_back(at, (static_cast<uint64_t>(GetBE32Of(file, p)) << 32) | GetBE32Of(file, p + 4));
      }
    }
    at += header.size;
  }
  return found;
}

TEST(Mp4Split, ExplicitBaseDataOffsetsPointIntoTheirOwnVolume) {
  IsoBytes input = InitSegment();
  for (int i = 0; i < 20; ++i) {
    FragmentSpec spec;
    spec.sequence = static_cast<uint32_t>(i + 1);
    spec.baseDataOffset = true;
    input = Join({input, Fragment(spec)});
  }
  // As ffmpeg writes them: each moof's own position in the file.
  for (size_t at = 0; at + 8 <= input.size(); at += GetBE32Of(input, at)) {
    if (GetBE32Of(input, at + 4) != IsoType("moof")) continue;
    for (size_t field : IsoBaseDataOffsetFields(input.data() + at + 8, GetBE32Of(input, at) - 8)) {
      IsoBytes position;
      PutU64(position, at);
      std::copy(position.begin(), position.end(), input.begin() + static_cast<long>(at + 8 + field));
    }
  }
  ASSERT_EQ(BaseOffsets(input, 0).back().second, BaseOffsets(input, 0).back().first);
  const Volumes volumes = Drive(input, 30000);
  ASSERT_GE(volumes.files.size(), 2u);
  for (size_t v = 0; v < volumes.files.size(); ++v) {
    const auto offsets = BaseOffsets(volumes.files[v], volumes.heads[v]);
    ASSERT_FALSE(offsets.empty());
    for (const auto &[at, offset] : offsets) EXPECT_EQ(offset, at) << "volume " << v;
  }
  EXPECT_EQ(volumes.data.size(), input.size());
}

// Bad input: every byte is written once, and no volume is over the boundary.
TEST(Mp4Split, BadBoxesPassWholeUnderTheBoundary) {
  const IsoBytes good = Stream(6, [](int) { return true; });
  FragmentSpec noMdat;
  noMdat.withMdat = false;
  FragmentSpec large;
  large.largeMdat = true;
  IsoBytes lyingMdat = Fragment(FragmentSpec{});
  lyingMdat[lyingMdat.size() - 4000 - 5] = 0x7F;  // the mdat claims 2 GiB more
  IsoBytes toEnd = Box("mdat", IsoBytes(50000, 1));
  toEnd[0] = toEnd[1] = toEnd[2] = toEnd[3] = 0;
  const IsoBytes garbage(5000, 0x00);
  const struct {
    const char *name;
    IsoBytes input;
  } cases[] = {
      {"a moof without its mdat", Join({good, Fragment(noMdat), good.size() > 0 ? Stream(6, [](int) { return true; })
                                                                              : good})},
      {"64-bit mdat sizes", Join({good, Fragment(large), Fragment(large), Fragment(large)})},
      {"an mdat that claims more than comes", Join({good, lyingMdat, Stream(8, [](int) { return true; })})},
      {"an mdat of size 0 at the end", Join({good, Fragment(noMdat), toEnd})},
      {"garbage between fragments", Join({good, garbage, Stream(10, [](int) { return true; })})},
      {"an init segment after a cut by size", Join({garbage, garbage, garbage, garbage, garbage, good})},
      {"garbage instead of an init segment", Join({garbage, garbage, garbage, garbage, garbage, garbage, garbage})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t writeBytes : {1000u, 7000u}) {
      const Volumes volumes = Drive(c.input, 20000, writeBytes);
      ExpectWholeAndUnderTheBoundary(volumes, c.input, 20000);
    }
  }
}

}  // namespace
