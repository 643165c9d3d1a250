// A fragment divided at a video sync sample: what the two halves play,
// read back as a player reads them, is the fragment's samples with their
// bytes, times and flags, each once, the second half opening on the sync
// sample.
#include <gtest/gtest.h>

#include "pack/mp4_fragment_cut.h"
#include "tests/media/iso_samples.h"

namespace {

IsoMovie TwoTracks() {
  IsoMovie movie;
  movie.fragmented = true;
  movie.tracks.push_back({1, IsoType("vide"), 12800, true, 512, kNonSyncFlags, 0});
  movie.tracks.push_back({2, IsoType("soun"), 48000, true, 1024, 0, 0});
  return movie;
}

// The fragment placed at stream position `at` (after `at` bytes of a free
// box), read, and divided at its first inner sync point.
struct Division {
  bool read = false;
  bool divided = false;
  IsoBytes first;  // the stream up to the cut
  IsoBytes second;  // the rest's moof and mdat header, then the stream after the cut
  std::vector<uint64_t> points;
};

Division Divide(const IsoBytes &fragment, size_t restLimit = 1 << 14) {
  const uint64_t at = 64;  // where the fragment begins in the stream
  IsoBytes stream = Join({Box("free", IsoBytes(at - 8, 0)), fragment});
  Division out;
  IsoBoxHeader moof, mdat;
  EXPECT_EQ(ReadIsoBoxHeader(stream.data() + at, stream.size() - at, &moof), IsoHeaderRead::kBox);
  const size_t mdatAt = at + moof.size;
  EXPECT_EQ(ReadIsoBoxHeader(stream.data() + mdatAt, stream.size() - mdatAt, &mdat), IsoHeaderRead::kBox);
  CMp4FragmentCut cut;
  out.read = cut.Read(stream.data() + at, moof.size, at, mdat, mdatAt, TwoTracks());
  if (!out.read) return out;
  out.points = cut.SyncPoints(1);
  if (out.points.empty()) return out;
  const IsoBytes before = stream;
  std::vector<uint8_t> rest;
  out.divided = cut.Divide(out.points[0], restLimit, stream.data() + at, stream.data() + mdatAt, &rest);
  if (!out.divided) {
    EXPECT_EQ(stream, before);  // a refusal touches nothing
    return out;
  }
  out.first.assign(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(out.points[0]));
  out.second = rest;
  out.second.insert(out.second.end(), stream.begin() + static_cast<ptrdiff_t>(out.points[0]), stream.end());
  return out;
}

std::vector<bool> Flags(std::initializer_list<int> sync) {
  std::vector<bool> out;
  for (int s : sync) out.push_back(s != 0);
  return out;
}

struct LayoutCase {
  const char *name;
  std::vector<MixedRun> runs;
  size_t videoKept;  // video samples before the sync sample
  size_t audioKept;  // audio samples whose data lies before it
};

class FragmentLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FragmentLayouts, TheHalvesPlayEverySampleOnceWithItsBytesTimesAndFlags) {
  const LayoutCase &layout = GetParam();
  MixedSpec spec;
  spec.sequence = 7;
  spec.videoTime = 100000;
  spec.audioTime = 375000;
  spec.runs = layout.runs;
  spec.seed = 1;
  const IsoBytes fragment = MixedFragment(spec);
  const std::vector<IsoTestSample> want = IsoSamplesOf(fragment);
  const Division division = Divide(fragment);
  ASSERT_TRUE(division.read);
  ASSERT_TRUE(division.divided);
  const std::vector<IsoTestSample> first = IsoSamplesOf(division.first);
  const std::vector<IsoTestSample> second = IsoSamplesOf(division.second);
  for (uint32_t track : {1u, 2u}) {
    std::vector<IsoTestSample> got = IsoTrackSamples(first, track);
    EXPECT_EQ(got.size(), track == 1 ? layout.videoKept : layout.audioKept) << "track " << track;
    const std::vector<IsoTestSample> after = IsoTrackSamples(second, track);
    got.insert(got.end(), after.begin(), after.end());
    EXPECT_EQ(got, IsoTrackSamples(want, track)) << "track " << track;
  }
  // The second half opens on the sync sample; the first keeps its moof's
  // size and the same sequence number goes on in the second.
  const std::vector<IsoTestSample> video = IsoTrackSamples(second, 1);
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(IsIsoSyncSample(video[0].flags));
  EXPECT_EQ(GetBE32Of(division.first, 64), GetBE32Of(fragment, 0));
  IsoFragment facts;
  ReadIsoFragment(division.second.data() + 8, GetBE32Of(division.second) - 8, TwoTracks(), &facts);
  EXPECT_EQ(facts.sequence, 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Mp4FragmentCut, FragmentLayouts,
    ::testing::Values(
        // ffmpeg: each track's samples of the fragment together.
        LayoutCase{"VideoThenAudio", {{1, Flags({0, 0, 1, 0}), 100}, {2, Flags({1, 1, 1}), 50}}, 2, 0},
        LayoutCase{"AudioThenVideo", {{2, Flags({1, 1, 1}), 50}, {1, Flags({0, 0, 1, 0}), 100}}, 2, 3},
        // Interleaved runs: the audio before the sync sample stays in front.
        LayoutCase{"Interleaved",
                   {{1, Flags({0, 0}), 100}, {2, Flags({1}), 50}, {1, Flags({1, 0}), 100}, {2, Flags({1, 1}), 50}},
                   2,
                   1}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

TEST(Mp4FragmentCut, AFragmentWithoutAnInnerSyncSampleOffersNoPoint) {
  MixedSpec spec;
  spec.runs = {{1, Flags({1, 0, 0}), 100}, {2, Flags({1, 1}), 50}};
  const Division division = Divide(MixedFragment(spec));
  EXPECT_TRUE(division.read);
  EXPECT_TRUE(division.points.empty());
}

TEST(Mp4FragmentCut, PerSampleTablesBeyondTheRunsAreNotDivided) {
  MixedSpec spec;
  spec.runs = {{1, Flags({0, 1}), 100}, {2, Flags({1}), 50}};
  spec.sdtp = true;
  EXPECT_FALSE(Divide(MixedFragment(spec)).read);
}

TEST(Mp4FragmentCut, SamplesOutsideTheMdatAreNotDivided) {
  MixedSpec spec;
  spec.runs = {{1, Flags({0, 1}), 100}, {2, Flags({1}), 50}};
  IsoBytes fragment = MixedFragment(spec);
  // The mdat claims fewer bytes than the runs place in it.
  const size_t mdat = GetBE32Of(fragment);
  const uint32_t size = GetBE32Of(fragment, mdat) - 60;
  for (int i = 0; i < 4; ++i) fragment[mdat + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  fragment.resize(mdat + size);
  EXPECT_FALSE(Divide(fragment).read);
}

TEST(Mp4FragmentCut, ARestLargerThanTheSlotLeavesTheFragmentWhole) {
  MixedSpec spec;
  spec.runs = {{1, Flags({0, 1, 0, 0}), 100}, {2, Flags({1, 1}), 50}};
  const Division division = Divide(MixedFragment(spec), 40);
  EXPECT_TRUE(division.read);
  EXPECT_FALSE(division.divided);
}

TEST(Mp4FragmentCut, AFragmentCutShortKeepsTheSamplesWhoseDataIsWhole) {
  MixedSpec spec;
  spec.videoTime = 4096;
  spec.runs = {{1, Flags({1, 0, 0, 0}), 100}, {2, Flags({1, 1, 1}), 50}};
  const IsoBytes fragment = MixedFragment(spec);
  const std::vector<IsoTestSample> want = IsoSamplesOf(fragment);
  const size_t mdat = GetBE32Of(fragment);
  // Ends (stream position of its bytes' end) inside the third video sample,
  // inside the second audio sample, and before any sample's end.
  const struct {
    size_t end;
    size_t video;
    size_t audio;
    bool trimmed;
  } cases[] = {
      {mdat + 8 + 250, 2, 0, true},
      {mdat + 8 + 400 + 70, 4, 1, true},
      {mdat + 8 + 60, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.end);
    IsoBytes bytes = fragment;
    IsoBoxHeader mdatHeader;
    ASSERT_EQ(ReadIsoBoxHeader(bytes.data() + mdat, bytes.size() - mdat, &mdatHeader), IsoHeaderRead::kBox);
    CMp4FragmentCut cut;
    ASSERT_TRUE(cut.Read(bytes.data(), mdat, 0, mdatHeader, mdat, TwoTracks()));
    uint32_t samples = 0;
    EXPECT_EQ(cut.Trim(c.end, bytes.data(), bytes.data() + mdat, &samples), c.trimmed);
    bytes.resize(c.end);
    if (!c.trimmed) {
      IsoBytes expected = fragment;
      expected.resize(c.end);
      EXPECT_EQ(bytes, expected);  // untouched
      continue;
    }
    EXPECT_EQ(samples, c.video + c.audio);
    EXPECT_EQ(GetBE32Of(bytes, mdat), c.end - mdat);  // the mdat ends at the file's end
    const std::vector<IsoTestSample> got = IsoSamplesOf(bytes);
    std::vector<IsoTestSample> video = IsoTrackSamples(want, 1), audio = IsoTrackSamples(want, 2);
    video.resize(c.video);
    audio.resize(c.audio);
    EXPECT_EQ(IsoTrackSamples(got, 1), video);
    EXPECT_EQ(IsoTrackSamples(got, 2), audio);
  }
}

}  // namespace
