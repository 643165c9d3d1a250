// The Matroska and fragmented MP4 clocks: the time each block or fragment
// tells, where it begins, across writes of any size, and what the media
// clock makes of it.
#include <gtest/gtest.h>

#include <vector>

#include "media/ebml_clock.h"
#include "media/iso_clock.h"
#include "media/media_clock.h"
#include "tests/media/iso_builder.h"
#include "tests/pack/mkv_builder.h"

namespace {

// Feeds `stream` in writes of `step` bytes (0: whole), passing over what
// the clock says it may.
template <typename Clock>
std::vector<StreamStamp> Stamps(const std::vector<uint8_t> &stream, size_t step, bool skipping = false) {
  Clock clock;
  std::vector<StreamStamp> stamps;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t n = step == 0 ? stream.size() - at : std::min(step, stream.size() - at);
    clock.Feed(stream.data() + at, n, &stamps);
    at += n;
    if (skipping) {
      const uint64_t skip = std::min<uint64_t>(clock.Skippable(), stream.size() - at);
      clock.Skip(skip);
      at += static_cast<size_t>(skip);
    }
    EXPECT_EQ(at, clock.Position());
  }
  return stamps;
}

struct Expected {
  uint64_t at;
  int64_t ticks;
  int64_t span;
};

template <typename Clock>
void ExpectStampsInEveryFeeding(const std::vector<uint8_t> &stream, const std::vector<Expected> &expected) {
  for (size_t step : {size_t{0}, size_t{1}, size_t{7}, size_t{100}}) {
    for (bool skipping : {false, true}) {
      SCOPED_TRACE(testing::Message() << "writes of " << step << (skipping ? ", bodies passed over" : ""));
      const std::vector<StreamStamp> stamps = Stamps<Clock>(stream, step, skipping);
      ASSERT_EQ(expected.size(), stamps.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].at, stamps[i].at) << i;
        EXPECT_EQ(expected[i].ticks, stamps[i].ticks) << i;
        EXPECT_EQ(expected[i].span, stamps[i].span) << i;
      }
    }
  }
}

TEST(EbmlClock, VideoBlocksTellTheirClusterTimePlusTheirOwnInTimestampScaleUnits) {
  // TimestampScale 100 us: Cluster 20000 is 2 s, a block 400 later 2.04 s;
  // audio blocks tell nothing.
  const MkvBytes info = Element(kMkvInfoId, Uint(kMkvTimestampScaleId, 100000));
  const MkvBytes head = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), info, TestTracks()});
  const MkvBytes first = Cluster(20000, Join({SimpleBlock(kTestAudioTrack, -50, true, 30),
                                              SimpleBlock(kTestVideoTrack, 0, true, 300),
                                              BlockGroup(kTestVideoTrack, 1200, true, 200),
                                              SimpleBlock(kTestVideoTrack, 400, false, 100)}));
  const MkvBytes second = Cluster(21600, SimpleBlock(kTestVideoTrack, 0, true, 50));
  const MkvBytes stream = Join({head, first, second});
  // The blocks' places: after the Cluster's head (4 + 8) and Timestamp.
  const uint64_t cluster = head.size();
  const uint64_t video = cluster + 12 + Uint(kMkvTimestampId, 20000).size() + SimpleBlock(2, 0, true, 30).size();
  const uint64_t group = video + SimpleBlock(1, 0, true, 300).size();
  const uint64_t later = group + BlockGroup(1, 0, true, 200).size();
  const uint64_t next = cluster + first.size();
  // A Cluster's first video block is stamped at the Cluster's start.
  ExpectStampsInEveryFeeding<CEbmlClock>(stream, {{cluster, 180000, 0},
                                                  {group, 190800, 0},
                                                  {later, 183600, 0},
                                                  {next, 194400, 0}});
}

TEST(EbmlClock, WithoutInfoAndVideoEveryBlockCountsInMilliseconds) {
  MkvBytes blocks = Join({SimpleBlock(kTestAudioTrack, 0, true, 20), SimpleBlock(kTestAudioTrack, 20, true, 20)});
  // A Cluster of unknown size ends where the next one begins.
  const MkvBytes open = Join({UnknownSizeHead(kMkvClusterId), Uint(kMkvTimestampId, 1000), blocks});
  const MkvBytes head = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), TestTracks(false)});
  const MkvBytes stream = Join({head, open, Cluster(1040, SimpleBlock(kTestAudioTrack, 0, true, 20))});
  const uint64_t second = head.size() + 12 + Uint(kMkvTimestampId, 1000).size() + SimpleBlock(2, 0, true, 20).size();
  ExpectStampsInEveryFeeding<CEbmlClock>(stream,
                                         {{head.size(), 90000, 0}, {second, 91800, 0}, {head.size() + open.size(), 93600, 0}});
}

TEST(EbmlClock, BytesThatAreNoElementsAreLeftForTheNextCluster) {
  const MkvBytes head = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), TestInfo(), TestTracks()});
  const MkvBytes lost = Cluster(500, SimpleBlock(kTestVideoTrack, 0, true, 40));
  const MkvBytes garbage(37, 0x00);  // a zero byte starts no element
  const MkvBytes found = Cluster(1000, SimpleBlock(kTestVideoTrack, 0, true, 40));
  const MkvBytes stream = Join({head, garbage, lost, found});
  // The lost walk picks up at the first Cluster id after the garbage.
  const uint64_t at = head.size() + garbage.size();
  ExpectStampsInEveryFeeding<CEbmlClock>(stream, {{at, 45000, 0}, {at + lost.size(), 90000, 0}});
}

IsoBytes FragmentAt(uint64_t decodeTime, bool styp = false, bool tfdt = true) {
  FragmentSpec spec;
  spec.decodeTime = decodeTime;
  spec.withStyp = styp;
  IsoBytes fragment = Fragment(spec);
  if (!tfdt) {
    // The tfdt renamed "free": the fragment tells no decode time.
    for (size_t i = 0; i + 4 <= fragment.size(); ++i) {
      if (std::equal(fragment.begin() + i, fragment.begin() + i + 4, "tfdt")) std::copy_n("free", 4, fragment.begin() + i);
    }
  }
  return fragment;
}

TEST(IsoClock, FragmentsTellTheirVideoDecodeTimeAndDurationAtTheirFirstByte) {
  // Video at 12800 Hz; four samples of 512 (the trex default) per fragment.
  const IsoBytes init = InitSegment();
  const IsoBytes a = FragmentAt(128000);
  const IsoBytes b = FragmentAt(130048, true);  // its styp comes first
  const IsoBytes stream = Join({init, a, b});
  const int64_t span = 4 * 512 * 90000 / 12800;
  ExpectStampsInEveryFeeding<CIsoClock>(stream, {{init.size(), 900000, span}, {init.size() + a.size(), 900000 + span, span}});
}

TEST(IsoClock, WithoutDecodeTimesFragmentsFollowEachOthersDurations) {
  const IsoBytes init = InitSegment();
  const IsoBytes a = FragmentAt(0, false, false);
  const IsoBytes stream = Join({init, a, a, a});
  const int64_t span = 4 * 512 * 90000 / 12800;
  ExpectStampsInEveryFeeding<CIsoClock>(
      stream, {{init.size(), 0, span}, {init.size() + a.size(), span, span}, {init.size() + 2 * a.size(), 2 * span, span}});
}

TEST(IsoClock, BytesThatAreNoBoxesEndTheWalk) {
  const IsoBytes stream = Join({InitSegment(), IsoBytes{0, 0, 0, 1, 0, 0, 0, 0}, FragmentAt(0)});
  EXPECT_TRUE(Stamps<CIsoClock>(stream, 0).empty());
}

// The media clock over a container: B-frames' presentation order holds the
// time, a write elsewhere tells nothing and leaves the walk where it was.
TEST(MediaClock, ContainerTimesThatStepBackHoldTheMediaTime) {
  const MkvBytes head = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), TestInfo(), TestTracks()});
  // Presentation order of I P B B: 0, 120, 40, 80 ms, then the next I at 160.
  const MkvBytes cluster =
      Cluster(0, Join({SimpleBlock(1, 0, true, 10), SimpleBlock(1, 120, false, 10), SimpleBlock(1, 40, false, 10),
                       SimpleBlock(1, 80, false, 10), SimpleBlock(1, 160, true, 10)}));
  const MkvBytes stream = Join({head, cluster});
  CMediaClock clock;
  clock.Reset(ClockSource::kMatroskaBlocks);
  std::vector<int64_t> times;
  for (const ClockStamp &stamp : clock.Look(stream.data(), stream.size(), 0)) times.push_back(stamp.time);
  EXPECT_EQ((std::vector<int64_t>{0, 10800, 10800, 10800, 14400}), times);
  // Half of it goes out; a write back at the Segment's size field is none of
  // the stream's time; the rest then goes on from the half.
  const size_t half = stream.size() / 2;
  clock.Take(stream.data(), half);
  const MkvBytes size = {0x01, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(clock.Look(size.data(), size.size(), static_cast<int64_t>(TestEbmlHeader().size() + 4)).empty());
  clock.Take(size.data(), size.size());
  const std::vector<ClockStamp> rest = clock.Look(stream.data() + half, stream.size() - half, static_cast<int64_t>(half));
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(14400, rest.back().time);
  clock.Take(stream.data() + half, stream.size() - half);
  EXPECT_EQ(14400, clock.Now());
}

}  // namespace
