// The transport stream splitter's audio at a cut: an audio PES whose frames
// straddle the first picture's time is split at a frame boundary, its first
// part ending the volume before and its second part, with its own PTS, in
// the next volume's head; every frame's bytes kept once.
#include <gtest/gtest.h>

#include "media/mpeg_clock.h"
#include "media/ts_packets.h"
#include "pack/ts_split.h"
#include "ts_builder.h"

namespace {

constexpr int64_t kFarFromBoundary = 3ll << 20;
constexpr int64_t kPicture = 90000;
constexpr int64_t kFrameTicks = kTestMp2FrameTicks;
constexpr size_t kFrameBytes = kTestMp2FrameBytes;

struct AudioPes {
  int64_t pts;
  size_t lengthField;
  TsBytes payload;
};

// The audio PES of `bytes` (PES headers read, payloads gathered), and the
// counters of its packets.
std::vector<AudioPes> AudioOf(const TsBytes &bytes, std::vector<int> *counters = nullptr) {
  std::vector<AudioPes> out;
  TsBytes open;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    TsPacket fields;
    EXPECT_TRUE(ReadTsPacket(bytes.data() + at, TsLayout{188, 0}, &fields));
    if (fields.pid != kTestAudioPid || !fields.hasPayload) continue;
    if (counters != nullptr) counters->push_back(fields.continuity);
    const uint8_t *payload = bytes.data() + at + fields.payload;
    size_t size = 188 - fields.payload;
    if (fields.unitStart) {
      PesHeader pes;
      EXPECT_TRUE(ReadPesHeader(payload, size, &pes));
      out.push_back({pes.pts, static_cast<size_t>(payload[4] << 8 | payload[5]), {}});
      payload += pes.headerBytes;
      size -= pes.headerBytes;
    }
    if (!out.empty()) out.back().payload.insert(out.back().payload.end(), payload, payload + size);
  }
  return out;
}

// A cut at an IDR shown at kPicture; behind it one audio PES of 8 frames,
// the first five of which end before the picture (the fifth, without the
// lead, just as it shows), then a later PES.
TEST(TsAudioSplit, AnAudioPesStraddlingThePictureIsSplitAtTheFirstFrameThatPlaysThere) {
  for (int variant = 0; variant < 3; ++variant) {
    const bool withLength = variant != 0;
    const int64_t lead = variant == 2 ? 0 : 100;
    SCOPED_TRACE(variant);
    TsBuilder ts;
    ts.Pat();
    ts.Pmt();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true, kPicture - 7200);
    ts.Pes(kTestAudioPid, 0xC0, Mp2Frames(2), false, kPicture - 20 * kFrameTicks);
    const size_t cut = ts.PacketCount();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true, kPicture);
    const size_t audio = ts.PacketCount();
    const int64_t start = kPicture - 5 * kFrameTicks - lead;
    ts.Pes(kTestAudioPid, 0xC0, Mp2Frames(8), false, start);
    if (withLength) {
      const size_t length = 8 + 8 * kFrameBytes;  // header flags, stamp and frames
      ts.bytes[audio * 188 + 4 + 4] = static_cast<uint8_t>(length >> 8);
      ts.bytes[audio * 188 + 4 + 5] = static_cast<uint8_t>(length);
    }
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100), false, kPicture + 3600);
    ts.Pes(kTestAudioPid, 0xC0, Mp2Frames(1), false, start + 8 * kFrameTicks);
    const TsBytes original = ts.bytes;
    std::vector<int> counters;
    const std::vector<AudioPes> was = AudioOf(original, &counters);

    CTsSplitter splitter;
    uint32_t first = static_cast<uint32_t>(cut * 188);
    splitter.Scan(ts.bytes.data(), &first, false, false, kFarFromBoundary);
    uint32_t length = static_cast<uint32_t>(ts.bytes.size() - first);
    ASSERT_TRUE(splitter.Scan(ts.bytes.data() + first, &length, true, false, kFarFromBoundary));
    const TsBytes before(ts.bytes.begin(), ts.bytes.begin() + first + length);
    const TsBytes &head = splitter.VolumeHeader();
    const TsBytes after(ts.bytes.begin() + first + length, ts.bytes.end());

    // The volume before ends with the five early frames; the next one's
    // audio begins in its head with frame 5, stamped where it plays.
    const std::vector<AudioPes> one = AudioOf(before);
    ASSERT_EQ(2u, one.size());
    EXPECT_EQ(start, one[1].pts);
    EXPECT_EQ(TsBytes(was[1].payload.begin(), was[1].payload.begin() + 5 * kFrameBytes), one[1].payload);
    EXPECT_EQ(withLength ? 8 + 5 * kFrameBytes : 0u, one[1].lengthField);
    TsBytes next = head;
    next.insert(next.end(), after.begin(), after.end());
    std::vector<int> nextCounters;
    const std::vector<AudioPes> two = AudioOf(next, &nextCounters);
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(start + 5 * kFrameTicks, two[0].pts);
    EXPECT_EQ(TsBytes(was[1].payload.begin() + 5 * kFrameBytes, was[1].payload.end()), two[0].payload);
    EXPECT_EQ(withLength ? 8 + 3 * kFrameBytes : 0u, two[0].lengthField);
    EXPECT_EQ(was[2].payload, two[1].payload);
    // The head's packet runs into the stream's next counter; the volume
    // before keeps the stream's own counters, one packet more in all.
    for (size_t i = 1; i < nextCounters.size(); ++i) EXPECT_EQ((nextCounters[i - 1] + 1) & 0x0F, nextCounters[i]) << i;
    std::vector<int> oneCounters;
    AudioOf(before, &oneCounters);
    EXPECT_EQ(counters.size() + 1, oneCounters.size() + nextCounters.size());
    EXPECT_EQ(std::vector<int>(counters.begin(), counters.begin() + oneCounters.size()), oneCounters);
    // The picture opens the volume's own bytes, the head keeps its size.
    TsPacket opening;
    ASSERT_TRUE(ReadTsPacket(after.data(), TsLayout{188, 0}, &opening));
    EXPECT_EQ(kTestVideoPid, opening.pid);
    EXPECT_EQ(5u * 188, head.size());
  }
}

// Behind the cut, one audio PES whose frames all play before the picture,
// and no later PES of it in the buffer. With a PES length the buffer shows
// its end: it goes in front whole. Without one the write waits for more
// bytes, starting at the cut; once they are let go, the cut takes it as it
// is (the PES stays behind).
TEST(TsAudioSplit, AnEarlyPesWhoseSuccessorLiesBeyondTheWriteMovesWholeOrWaits) {
  struct Case {
    const char *what;
    bool withLength, flush;
    bool split;
    size_t moved;  // packets in front of the picture
  } cases[] = {
      {"length set", true, false, true, 4},
      {"length 0, more may come", false, false, false, 0},
      {"length 0, let go", false, true, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TsBuilder ts;
    ts.Pat();
    ts.Pmt();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true, kPicture - 7200);
    ts.Pes(kTestAudioPid, 0xC0, Mp2Frames(1), false, kPicture - 20 * kFrameTicks);
    const size_t cut = ts.PacketCount();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true, kPicture);
    const size_t audio = ts.PacketCount();
    ts.Pes(kTestAudioPid, 0xC0, Mp2Frames(1), false, kPicture - 4 * kFrameTicks);
    ASSERT_EQ(4u, ts.PacketCount() - audio);
    if (c.withLength) {
      const size_t length = 8 + kFrameBytes;
      ts.bytes[audio * 188 + 4 + 4] = static_cast<uint8_t>(length >> 8);
      ts.bytes[audio * 188 + 4 + 5] = static_cast<uint8_t>(length);
    }
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100), false, kPicture + 3600);
    const TsBytes original = ts.bytes;

    CTsSplitter splitter;
    uint32_t first = static_cast<uint32_t>(cut * 188);
    splitter.Scan(ts.bytes.data(), &first, false, false, kFarFromBoundary);
    // The write begins at the cut.
    uint32_t length = static_cast<uint32_t>(ts.bytes.size() - first);
    EXPECT_EQ(c.split, splitter.Scan(ts.bytes.data() + first, &length, true, c.flush, kFarFromBoundary));
    EXPECT_EQ(c.moved * 188, length);
    EXPECT_EQ(AudioOf(original).back().payload, AudioOf(ts.bytes).back().payload);
    if (c.split) {
      TsPacket opening;
      ASSERT_TRUE(ReadTsPacket(ts.bytes.data() + first + length, TsLayout{188, 0}, &opening));
      EXPECT_EQ(kTestVideoPid, opening.pid);
      // Nothing split: the head's place for the audio is a null packet.
      TsPacket slot;
      ASSERT_TRUE(ReadTsPacket(splitter.VolumeHeader().data() + 4 * 188, TsLayout{188, 0}, &slot));
      EXPECT_EQ(kNullPid, slot.pid);
    }
  }
}

}  // namespace
