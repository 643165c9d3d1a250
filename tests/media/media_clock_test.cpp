/*
 * Checks that media time is read correctly from raw stream bytes, whether from transport PCRs,
 * pack clocks or counted audio and video frames. The helpers build small streams, and CMediaClock
 * is then reset to one source and given the bytes. Look reports stamps of offset and time without
 * advancing the clock, while Take advances it over the bytes that were really written. Times are
 * in 90 kHz ticks from the first clock seen. The last tests check the frame durations read from
 * single audio and video headers.
 */
#include "media/media_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/mpeg_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One 188-byte packet of `pid`, with a PCR of `pcr` (90 kHz) when not -1.
Bytes TsPacketWithPcr(uint16_t pid, int64_t pcr) {
  Bytes p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<uint8_t>(pid >> 8);
  p[2] = static_cast<uint8_t>(pid);
  // Without a PCR the packet has no adaptation field, only payload.
  if (pcr < 0) {
    p[3] = 0x10;
    return p;
  }
  p[3] = 0x30;
  // The adaptation field's length: one flags byte and six bytes of PCR.
  p[4] = 7;
  p[5] = 0x10;
  // The 33-bit base fills four bytes with its upper 32 bits, and its lowest bit is the top bit of
  // the fifth. 0x7E sets the six reserved bits between base and extension. A PCR of 1 thus gives
  // p[9] = 0 and p[10] = 0xFE.
  p[6] = static_cast<uint8_t>(pcr >> 25);
  p[7] = static_cast<uint8_t>(pcr >> 17);
  p[8] = static_cast<uint8_t>(pcr >> 9);
  p[9] = static_cast<uint8_t>(pcr >> 1);
  p[10] = static_cast<uint8_t>((pcr & 1) << 7 | 0x7E);
  p[11] = 0;
  return p;
}

// An MPEG-2 pack header with clock `scr` followed by a padding packet of
// `padding` bytes.
Bytes PackWithScr(int64_t scr, uint16_t padding = 100) {
  Bytes p(14, 0);
  p[2] = 1;
  p[3] = 0xBA;
  WriteMpeg2Scr(p.data() + 4, scr, 0, false);
  p[10] = 0x01;
  p[11] = 0x89;
  p[12] = 0xC3;
  // The low three bits, the count of stuffing bytes, are 0, so the next packet must follow at byte
  // 14.
  p[13] = 0xF8;
  // The length counts only the bytes behind the length field, so the whole pack is 14 + 6 +
  // `padding` bytes long.
  const Bytes head = {0, 0, 1, 0xBE, static_cast<uint8_t>(padding >> 8), static_cast<uint8_t>(padding)};
  p.insert(p.end(), head.begin(), head.end());
  p.insert(p.end(), padding, 0xFF);
  return p;
}

void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<int64_t> TimesOf(const std::vector<ClockStamp> &stamps) {
  std::vector<int64_t> times;
  for (const ClockStamp &stamp : stamps) times.push_back(stamp.time);
  return times;
}

// The first PCR, 900000, becomes time 0 and fixes the PID to follow. 990000 then gives 90000, and
// the clock of 5 on PID 0x101 leaves no stamp.
TEST(MediaClock, TransportTimeFollowsTheFirstPcrPidAndItsOffsets) {
  Bytes stream;
  Append(stream, TsPacketWithPcr(0x100, 900000));
  Append(stream, TsPacketWithPcr(0x101, 5));         // another program's clock
  Append(stream, TsPacketWithPcr(0x100, -1));
  Append(stream, TsPacketWithPcr(0x100, 990000));   // one second later
  CMediaClock clock;
  clock.Reset(ClockSource::kTransportPcr);
  const std::vector<ClockStamp> stamps = clock.Look(stream.data(), stream.size(), 0);
  ASSERT_EQ(2u, stamps.size());
  EXPECT_EQ(0u, stamps[0].offset);
  EXPECT_EQ(3u * 188, stamps[1].offset);
  EXPECT_EQ((std::vector<int64_t>{0, 90000}), TimesOf(stamps));
  // -1 means that nothing has been taken yet.
  EXPECT_EQ(-1, clock.Now());  // looking takes nothing
  // Take returns 0 here while Now moves to 90000, so the two must not be used for one another.
  EXPECT_EQ(0, clock.Take(stream.data(), stream.size()));
  EXPECT_EQ(90000, clock.Now());
}

TEST(MediaClock, OnlyTheWrittenPartIsTakenAndTheRestIsLookedAtAgain) {
  Bytes stream;
  // The clocks 1000, 10000, 19000 and 28000 become the times 0, 9000, 18000 and 27000.
  for (int64_t i = 0; i < 4; ++i) Append(stream, TsPacketWithPcr(0x100, 1000 + i * 9000));
  CMediaClock clock;
  clock.Reset(ClockSource::kTransportPcr);
  clock.Look(stream.data(), stream.size(), 0);
  // Two packets and a half went out: the third one's clock with its head.
  const size_t written = 2 * 188 + 94;
  // The third packet starts at 376 and 470 bytes are taken, so its PCR is among them and counts
  // although its tail is still to come.
  clock.Take(stream.data(), written);
  EXPECT_EQ(18000, clock.Now());
  // The next write begins inside the third packet: the packets are found
  // from the stream's position, and the third's clock is not counted twice.
  // (The packets are known by now: a write this short is not searched.)
  const std::vector<ClockStamp> stamps = clock.Look(stream.data() + written, stream.size() - written, written);
  ASSERT_EQ(1u, stamps.size());
  // Offsets count from the start of the buffer given, not of the stream: the fourth packet is at
  // 564 - 470 = 94.
  EXPECT_EQ(3u * 188 - written, stamps[0].offset);
  EXPECT_EQ(27000, stamps[0].time);
}

TEST(MediaClock, WrapsAndJumpsDoNotMakeTimeRunBackOrLeap) {
  struct Case {
    const char *what;
    std::vector<int64_t> clocks;
    std::vector<int64_t> times;
  };
  // The PCR base has 33 bits, so it starts over at this value. From wrap - 4500 to 4500 is 9000
  // ticks forward.
  const int64_t wrap = int64_t{1} << 33;
  // After a jump, the new clock value is the reference for the next step: 900000 to 90000 adds
  // nothing, then 90000 to 99000 adds 9000.
  const Case cases[] = {
      {"a 33-bit wrap goes on", {wrap - 4500, 4500}, {0, 9000}},
      {"a jump back adds nothing", {900000, 90000, 99000}, {0, 0, 9000}},
      {"a leap of more than ten seconds adds nothing", {0, 90000 * 60, 90000 * 61}, {0, 0, 90000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream;
    for (int64_t value : c.clocks) {
      Append(stream, TsPacketWithPcr(0x100, value));
      Append(stream, TsPacketWithPcr(0x100, -1));
    }
    CMediaClock clock;
    clock.Reset(ClockSource::kTransportPcr);
    // Each case needs a fresh clock, or the previous case's last value would be the reference for
    // its first.
    EXPECT_EQ(c.times, TimesOf(clock.Look(stream.data(), stream.size(), 0)));
  }
}

TEST(MediaClock, ProgramStreamTimeIsTheClockOfEachPack) {
  Bytes stream;
  Append(stream, PackWithScr(45000));
  const size_t second = stream.size();
  // This pack is far longer than the first, yet both steps are 3600 ticks: time comes from the
  // SCR, not from the number of bytes.
  Append(stream, PackWithScr(45000 + 3600, 2000));
  Append(stream, PackWithScr(45000 + 7200));
  CMediaClock clock;
  clock.Reset(ClockSource::kPackScr);
  const std::vector<ClockStamp> stamps = clock.Look(stream.data(), stream.size(), 0);
  ASSERT_EQ(3u, stamps.size());
  EXPECT_EQ(second, stamps[1].offset);
  EXPECT_EQ((std::vector<int64_t>{0, 3600, 7200}), TimesOf(stamps));
}

TEST(MediaClock, AudioTimeCountsFramesAtTheirDuration) {
  // MPEG-1 layer II, 48 kHz, 64 kbit/s: 1152 samples (2160 ticks) in 192 bytes.
  Bytes frame(192, 0x55);
  frame[0] = 0xFF;
  frame[1] = 0xFD;
  frame[2] = 0x44;
  frame[3] = 0x00;
  Bytes stream;
  for (int i = 0; i < 5; ++i) Append(stream, frame);
  CMediaClock clock;
  clock.Reset(ClockSource::kAudioFrames, VideoCodec::kUnknown, AudioCodec::kMpegAudio);
  const std::vector<ClockStamp> stamps = clock.Look(stream.data(), stream.size(), 0);
  ASSERT_GE(stamps.size(), 4u);
  EXPECT_EQ(192u, stamps[1].offset);
  EXPECT_EQ(2160, stamps[1].time);
  EXPECT_EQ(3 * 2160, stamps[3].time);
}

TEST(MediaClock, AVideoRateThatShowsAfterFramesWereCountedDoesNotMakeTimeRunBack) {
  // Pictures without a sequence header, then a header of 50 frames a
  // second (code 6) and more pictures.
  const Bytes picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0x55, 0x55, 0x55, 0x55};
  Bytes first;
  for (int i = 0; i < 4; ++i) Append(first, picture);
  // The low half of 0x16 in byte 7 is the rate code 6: 50 frames a second, or 1800 ticks each.
  Bytes second = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x16, 0xFF, 0xFF, 0xE0, 0x18};
  for (int i = 0; i < 4; ++i) Append(second, picture);
  CMediaClock clock;
  clock.Reset(ClockSource::kVideoFrames, VideoCodec::kMpegVideo);
  clock.Look(first.data(), first.size(), 0);
  clock.Take(first.data(), first.size());
  const int64_t before = clock.Now();
  // Pictures move time on even before a rate is known.
  EXPECT_GT(before, 0);
  // The third argument is the stream position of the buffer's first byte, 48 after four pictures
  // of 12 bytes.
  const std::vector<ClockStamp> stamps = clock.Look(second.data(), second.size(), static_cast<int64_t>(first.size()));
  ASSERT_FALSE(stamps.empty());
  // Time already given out must stand: a rate found later may only affect what follows, and each
  // new stamp lies strictly behind `before`.
  for (const ClockStamp &stamp : stamps) EXPECT_GT(stamp.time, before);
  clock.Take(second.data(), second.size());
  EXPECT_GT(clock.Now(), before);
}

TEST(FrameDuration, AudioHeadersTellTheirFrameDurations) {
  struct Case {
    const char *what;
    AudioCodec codec;
    Bytes header;
    int64_t ticks;
  };
  // Durations are whole ticks, rounded down: 1152 samples at 44.1 kHz are 2351.02 ticks, giving
  // 2351, and 1024 are 2089.8, giving 2089. What is no header, or is cut too short, gives 0. The
  // ADTS row of six bytes lacks the seventh, which holds the frame count.
  const Case cases[] = {
      {"MPEG-1 layer II 48 kHz", AudioCodec::kMpegAudio, {0xFF, 0xFD, 0x44, 0x00, 0, 0, 0}, 2160},
      {"MPEG-1 layer III 44.1 kHz", AudioCodec::kMpegAudio, {0xFF, 0xFB, 0x90, 0x00, 0, 0, 0}, 1152 * 90000 / 44100},
      {"MPEG-2 layer III 24 kHz", AudioCodec::kMpegAudio, {0xFF, 0xF3, 0x84, 0x00, 0, 0, 0}, 576 * 90000 / 24000},
      {"AC-3 48 kHz", AudioCodec::kAc3, {0x0B, 0x77, 0, 0, 0x08, 0x40, 0}, 2880},
      {"ADTS AAC 44.1 kHz", AudioCodec::kAac, {0xFF, 0xF1, 0x50, 0x80, 0x20, 0x1F, 0xFC}, 1024 * 90000 / 44100},
      {"not a header", AudioCodec::kMpegAudio, {0x12, 0x34, 0x56, 0x78, 0, 0, 0}, 0},
      {"ADTS cut before its frame count", AudioCodec::kAac, {0xFF, 0xF1, 0x50, 0x80, 0x20, 0x1F}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ticks, AudioFrameTicks(c.codec, c.header.data(), c.header.size()));
  }
}

TEST(FrameDuration, MpegVideoRateComesFromTheSequenceHeader) {
  // 352x288, frame rate code 3 (25) and 4 (29.97).
  Bytes header = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  EXPECT_EQ(3600, VideoFrameTicks(VideoCodec::kMpegVideo, header.data(), header.size()));
  // Changes only the low half of byte 7, the rate code, from 3 to 4: 90000 * 1001 / 30000 = 3003
  // ticks.
  header[7] = 0x14;
  EXPECT_EQ(3003, VideoFrameTicks(VideoCodec::kMpegVideo, header.data(), header.size()));
  EXPECT_EQ(0, VideoFrameTicks(VideoCodec::kMpegVideo, header.data(), 6));  // cut before the rate
}

}  // namespace
