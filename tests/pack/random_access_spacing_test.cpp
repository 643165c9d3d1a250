// The spacing of random-access points and the cut at the last one that
// fits: the rule alone, then the elementary and transport stream splitters
// driven over whole volume sets as the extended file drives them.
#include "pack/random_access_spacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "pack/es_split.h"
#include "pack/ts_split.h"
#include "ts_builder.h"

namespace {

TEST(RandomAccessSpacing, KnowsNothingUntilTwoPointsAndThenTakesOnlyTheLastThatFits) {
  CRandomAccessSpacing spacing;
  EXPECT_FALSE(spacing.Known());
  EXPECT_TRUE(spacing.IsLastThatFits(INT64_MAX / 2));
  EXPECT_EQ(3 << 20, spacing.FallbackRoom(3 << 20, 3 << 20));
  spacing.Note(1000);
  EXPECT_FALSE(spacing.Known());
  for (int64_t at : {1100, 1300, 1350}) spacing.Note(at);
  EXPECT_EQ(200, spacing.Widest());
  EXPECT_TRUE(spacing.IsLastThatFits(200 + kSpacingMargin - 1));
  EXPECT_FALSE(spacing.IsLastThatFits(200 + kSpacingMargin));
  // Known: the ladder shrinks into the lower half of the margin.
  EXPECT_EQ(kSpacingMargin / 2, spacing.FallbackRoom(2 << 20, 2 << 20));
  EXPECT_EQ(kSpacingMargin / 4, spacing.FallbackRoom(1 << 20, 2 << 20));
  spacing.Reset();
  EXPECT_FALSE(spacing.Known());
}

TEST(RandomAccessSpacing, APointOfferedAgainCountsOnce) {
  CRandomAccessSpacing spacing;
  for (int64_t at : {0, 500, 500, 400, 600}) spacing.Note(at);
  EXPECT_EQ(500, spacing.Widest());  // 0-500 and 500-600, nothing for the repeats
}

TEST(RandomAccessSpacing, OneLongGapLeavesTheWindowAfterAsManyShorterOnes) {
  CRandomAccessSpacing spacing;
  int64_t at = 0;
  spacing.Note(at);
  spacing.Note(at += 5000);
  for (size_t i = 0; i + 1 < kSpacingWindow; ++i) spacing.Note(at += 100);
  EXPECT_EQ(5000, spacing.Widest());
  spacing.Note(at += 100);
  EXPECT_EQ(100, spacing.Widest());
}

TEST(RandomAccessSpacing, AnInterruptionIsNoDistance) {
  CRandomAccessSpacing spacing;
  spacing.Note(0);
  spacing.Note(100);
  spacing.Interrupt();
  spacing.Note(90000);
  spacing.Note(90300);
  EXPECT_EQ(300, spacing.Widest());
}

// A stream of H.264 access units, as an elementary stream or in a transport
// stream, with where each unit and each random-access point begins.
struct Fixture {
  TsBytes bytes;
  std::vector<int64_t> units;
  std::vector<int64_t> randomAccess;
};

enum class Form { kElementary, kTransport };

constexpr size_t kFrameBytes = 20000;

// One access unit per frame: an IDR with parameter sets opens each GOP of
// `gopBytes`; `gops` of them, then `trailingFrames` P-pictures alone.
struct Gops {
  int count;
  size_t gopBytes;
};

Fixture MakeFixture(Form form, const std::vector<Gops> &pattern, int trailingFrames = 0) {
  std::vector<bool> frames;
  for (const Gops &gops : pattern) {
    for (int g = 0; g < gops.count; ++g) {
      for (size_t f = 0; f < gops.gopBytes / kFrameBytes; ++f) frames.push_back(f == 0);
    }
  }
  frames.insert(frames.end(), static_cast<size_t>(trailingFrames), false);
  Fixture fixture;
  TsBuilder ts;
  if (form == Form::kTransport) {
    ts.Pat();
    ts.Pmt();
  }
  for (bool idr : frames) {
    const TsBytes unit = H264Unit(idr, idr, kFrameBytes);
    if (form == Form::kElementary) {
      fixture.units.push_back(static_cast<int64_t>(fixture.bytes.size()));
      fixture.bytes.insert(fixture.bytes.end(), unit.begin(), unit.end());
    } else {
      fixture.units.push_back(static_cast<int64_t>(ts.bytes.size()));
      ts.Pes(kTestVideoPid, 0xE0, unit, idr);
    }
    if (idr) fixture.randomAccess.push_back(fixture.units.back());
  }
  if (form == Form::kTransport) fixture.bytes = ts.bytes;
  return fixture;
}

// What writing a fixture made: each volume's size and where each later
// volume's bytes begin in the stream.
struct VolumeSet {
  std::vector<int64_t> sizes;
  std::vector<int64_t> cuts;
};

// Writes of at most the staging ring's 256 KiB, each near the boundary as
// the extended file decides it (less than twice the write left beyond the
// reserve), the room being the volume's, its head included.
template <class Splitter>
VolumeSet WriteVolumes(Splitter &splitter, TsBytes bytes, int64_t boundary) {
  constexpr size_t kWrite = 256 << 10;
  VolumeSet set;
  int64_t inVolume = 0;
  size_t pos = 0;
  int stalls = 0;
  while (pos < bytes.size() && stalls < 4) {
    uint32_t length = static_cast<uint32_t>(std::min(kWrite, bytes.size() - pos));
    const int64_t room = boundary - inVolume;
    const bool nearBoundary = room - kReserveMargin < 2 * static_cast<int64_t>(length);
    const bool flush = pos + length == bytes.size();
    const bool split = splitter.Scan(bytes.data() + pos, &length, nearBoundary, flush, room);
    stalls = length == 0 && !split ? stalls + 1 : 0;
    inVolume += length;
    pos += length;
    if (split) {
      set.sizes.push_back(inVolume);
      set.cuts.push_back(static_cast<int64_t>(pos));
      inVolume = splitter.VolumeHeaderSize();
    }
  }
  EXPECT_EQ(bytes.size(), pos) << "the writes stalled";
  set.sizes.push_back(inVolume);
  return set;
}

VolumeSet WriteFixture(Form form, const Fixture &fixture, int64_t boundary) {
  if (form == Form::kElementary) {
    CEsSplitter splitter;
    EXPECT_TRUE(splitter.Recognise(fixture.bytes.data(), fixture.bytes.size()));
    return WriteVolumes(splitter, fixture.bytes, boundary);
  }
  CTsSplitter splitter;
  return WriteVolumes(splitter, fixture.bytes, boundary);
}

// The distance in the stream's own bytes from random-access point `i` to the next.
int64_t GopBytes(const Fixture &fixture, size_t i) { return fixture.randomAccess[i + 1] - fixture.randomAccess[i]; }

bool Holds(const std::vector<int64_t> &offsets, int64_t at) {
  return std::binary_search(offsets.begin(), offsets.end(), at);
}

class SplitAtLastFit : public ::testing::TestWithParam<Form> {};

constexpr int64_t kBoundary = 11 << 20;

TEST_P(SplitAtLastFit, RegularGopsEndEveryVolumeAtTheLastRandomAccessPointThatFits) {
  const Fixture fixture = MakeFixture(GetParam(), {{100, 400000}});
  const int64_t gop = GopBytes(fixture, 0);
  const VolumeSet set = WriteFixture(GetParam(), fixture, kBoundary);
  ASSERT_GE(set.sizes.size(), 4u);
  for (size_t i = 0; i + 1 < set.sizes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i + 1));
    EXPECT_TRUE(Holds(fixture.randomAccess, set.cuts[i]));
    // Neither a point earlier than the last that fits nor one past the margin.
    EXPECT_GT(set.sizes[i], kBoundary - gop - kSpacingMargin);
    EXPECT_LE(set.sizes[i], kBoundary - kSpacingMargin + 4096);
  }
  EXPECT_LE(set.sizes.back(), kBoundary);
}

TEST_P(SplitAtLastFit, OneLongGopEarlyWidensOnlyTheVolumesThatStillSeeIt) {
  const Fixture fixture = MakeFixture(GetParam(), {{1, 3000000}, {120, 300000}});
  const int64_t longGop = GopBytes(fixture, 0), shortGop = GopBytes(fixture, 1);
  const VolumeSet set = WriteFixture(GetParam(), fixture, kBoundary);
  ASSERT_GE(set.sizes.size(), 4u);
  for (size_t i = 0; i + 1 < set.sizes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i + 1));
    EXPECT_TRUE(Holds(fixture.randomAccess, set.cuts[i]));
    EXPECT_GT(set.sizes[i], kBoundary - (i == 0 ? longGop : shortGop) - kSpacingMargin);
    EXPECT_LE(set.sizes[i], kBoundary);
  }
}

TEST_P(SplitAtLastFit, RandomAccessPointsThatStopLeaveTheFallbacksToCutInTime) {
  const Fixture fixture = MakeFixture(GetParam(), {{5, 400000}}, 1800);
  const VolumeSet set = WriteFixture(GetParam(), fixture, kBoundary);
  ASSERT_GE(set.sizes.size(), 3u);
  for (size_t i = 0; i + 1 < set.sizes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i + 1));
    // Any access unit start, inside the margin and never past the boundary.
    EXPECT_TRUE(Holds(fixture.units, set.cuts[i]));
    EXPECT_LE(set.sizes[i], kBoundary);
    EXPECT_GT(set.sizes[i], kBoundary - kSpacingMargin);
  }
}

TEST_P(SplitAtLastFit, RandomAccessPointsWiderThanTheReserveAreTakenAtTheFirstInIt) {
  const Fixture fixture = MakeFixture(GetParam(), {{8, 6000000}});
  const VolumeSet set = WriteFixture(GetParam(), fixture, kBoundary);
  ASSERT_GE(set.sizes.size(), 4u);
  size_t atRandomAccess = 0;
  for (size_t i = 0; i + 1 < set.sizes.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i + 1));
    EXPECT_LE(set.sizes[i], kBoundary);
    if (Holds(fixture.randomAccess, set.cuts[i])) {
      ++atRandomAccess;
    } else {
      // No point came inside the reserve: a fallback cut, in time.
      EXPECT_TRUE(Holds(fixture.units, set.cuts[i]));
      EXPECT_GT(set.sizes[i], kBoundary - kSpacingMargin);
      const int64_t start = i == 0 ? 0 : set.cuts[i - 1];
      const auto next = std::upper_bound(fixture.randomAccess.begin(), fixture.randomAccess.end(), start);
      EXPECT_TRUE(next == fixture.randomAccess.end() || *next >= set.cuts[i] ||
                  *next < set.cuts[i] - set.sizes[i] + kBoundary - kReserveMargin - (512 << 10));
    }
  }
  EXPECT_GE(atRandomAccess, 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, SplitAtLastFit, ::testing::Values(Form::kElementary, Form::kTransport),
                         [](const ::testing::TestParamInfo<Form> &info) {
                           return info.param == Form::kElementary ? "ElementaryStream" : "TransportStream";
                         });

}  // namespace
