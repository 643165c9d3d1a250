#include "pack/split_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/mpeg_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs of 2048 bytes whose clocks rise by `step` ticks each (the first at
// `first`): a program stream the clock reads, padding for payload.
Bytes Packs(int count, int64_t first, int64_t step) {
  Bytes stream;
  for (int i = 0; i < count; ++i) {
    Bytes pack(2048, 0xFF);
    pack[0] = pack[1] = 0;
    pack[2] = 1;
    pack[3] = 0xBA;
    WriteMpeg2Scr(pack.data() + 4, first + i * step, 0, false);
    pack[10] = 0x01;
    pack[11] = 0x89;
    pack[12] = 0xC3;
    pack[13] = 0xF8;
    const uint16_t padding = 2048 - 20;
    pack[14] = pack[15] = 0;
    pack[16] = 1;
    pack[17] = 0xBE;
    pack[18] = static_cast<uint8_t>(padding >> 8);
    pack[19] = static_cast<uint8_t>(padding);
    stream.insert(stream.end(), pack.begin(), pack.end());
  }
  return stream;
}

constexpr int64_t kSecond = 90000;

TEST(SplitSchedule, NothingIsWantedWithoutADurationOrARequest) {
  CSplitSchedule schedule;
  schedule.Reset(ClockSource::kPackScr);
  const Bytes stream = Packs(8, 0, kSecond);
  EXPECT_EQ(CSplitSchedule::kNotWanted, schedule.WantedFrom(stream.data(), stream.size(), 0));
  EXPECT_FALSE(schedule.Timed());
}

TEST(SplitSchedule, ADurationWantsTheSplitFromTheFirstStampThatReachesIt) {
  CSplitSchedule schedule;
  schedule.Reset(ClockSource::kPackScr);
  schedule.SetMaxDuration(3 * kSecond);
  // The volume's first stamp is 5 s into the stream's clock: it counts from there.
  const Bytes stream = Packs(8, 5 * kSecond, kSecond);
  EXPECT_EQ(3u * 2048, schedule.WantedFrom(stream.data(), stream.size(), 0));
  // The packs before it go out; the rest of the write is offered again.
  schedule.Written(stream.data(), 3 * 2048);
  EXPECT_EQ(2 * kSecond, schedule.VolumeTime());
  EXPECT_EQ(0u, schedule.WantedFrom(stream.data() + 3 * 2048, stream.size() - 3 * 2048, 3 * 2048));
  // Until a volume opens the whole of every write is wanted.
  schedule.Written(stream.data() + 3 * 2048, 2048);
  EXPECT_EQ(0u, schedule.WantedFrom(stream.data() + 4 * 2048, stream.size() - 4 * 2048, 4 * 2048));
  // The volume that opens counts from its own first stamp.
  schedule.Written(stream.data() + 4 * 2048, 0);
  schedule.VolumeOpened(4 * 2048);
  EXPECT_EQ(-1, schedule.VolumeTime());
  const Bytes later = Packs(4, 9 * kSecond, kSecond);
  EXPECT_EQ(3u * 2048, schedule.WantedFrom(later.data(), later.size(), 4 * 2048));
  // The media time goes on over volumes: 5 s and 9 s of the clock are 4 s apart.
  schedule.Written(later.data(), later.size());
  EXPECT_EQ(4 * kSecond + 3 * kSecond, schedule.MediaTime());
  EXPECT_EQ(3 * kSecond, schedule.VolumeTime());
}

TEST(SplitSchedule, ARequestHoldsFromItsPositionUntilAVolumeOpensBehindIt) {
  struct Case {
    const char *what;
    int64_t request;
    int64_t landing;
    size_t wanted;
  };
  const Case cases[] = {
      {"before the write: all of it", 100, 4096, 0},
      {"at its first byte: all of it", 4096, 4096, 0},
      {"inside it: from there", 5000, 4096, 904},
      {"behind it: none of it", 4096 + 8192, 4096, CSplitSchedule::kNotWanted},
  };
  const Bytes stream = Packs(4, 0, kSecond);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CSplitSchedule schedule;
    schedule.Reset(ClockSource::kPackScr);
    schedule.Request(c.request);
    EXPECT_EQ(c.wanted, schedule.WantedFrom(stream.data(), stream.size(), c.landing));
  }
  CSplitSchedule schedule;
  schedule.Reset(ClockSource::kPackScr);
  schedule.Request(5000);
  schedule.Request(9000);  // the earlier one stands
  EXPECT_EQ(5000, schedule.RequestedFrom());
  // A volume cut by size before the request leaves it standing.
  schedule.VolumeOpened(4096);
  EXPECT_EQ(5000, schedule.RequestedFrom());
  // One that opens at or behind it answers it.
  schedule.VolumeOpened(6144);
  EXPECT_EQ(-1, schedule.RequestedFrom());
  EXPECT_EQ(CSplitSchedule::kNotWanted, schedule.WantedFrom(stream.data(), stream.size(), 8192));
}

TEST(SplitSchedule, ARequestBeforeTheDurationWinsWithinTheWrite) {
  CSplitSchedule schedule;
  schedule.Reset(ClockSource::kPackScr);
  schedule.SetMaxDuration(6 * kSecond);
  schedule.Request(1000);
  const Bytes stream = Packs(8, 0, kSecond);
  EXPECT_EQ(1000u, schedule.WantedFrom(stream.data(), stream.size(), 0));
}

}  // namespace
