// The elementary stream splitter: video cut at access units a decoder can
// start from (or any access unit as the room runs out), later volumes headed
// by the parameter sets; audio cut at frame starts only.
#include <gtest/gtest.h>

#include "pack/es_split.h"
#include "pack/ts_split.h"
#include "ts_builder.h"

namespace {

constexpr int64_t kFarFromBoundary = 3ll << 20;

struct Stream {
  TsBytes bytes;
  std::vector<size_t> units;  // where each access unit starts
};

// IDR with parameter sets, two P-pictures, an IDR without them, a P-picture.
Stream H264Stream() {
  Stream s;
  const bool idr[] = {true, false, false, true, false};
  for (int i = 0; i < 5; ++i) {
    s.units.push_back(s.bytes.size());
    TsBytes unit = H264Unit(idr[i], i == 0, 300);
    s.bytes.insert(s.bytes.end(), unit.begin(), unit.end());
  }
  return s;
}

TEST(EsSplit, H264IsCutAtTheIdrAccessUnitAndLaterVolumesGetTheParameterSets) {
  Stream s = H264Stream();
  CEsSplitter splitter;
  ASSERT_TRUE(splitter.Recognise(s.bytes.data(), s.bytes.size()));
  EXPECT_EQ(VideoCodec::kH264, splitter.Video());
  // The first unit away from the boundary, the rest near it.
  uint32_t length = static_cast<uint32_t>(s.units[1]);
  EXPECT_FALSE(splitter.Scan(s.bytes.data(), &length, false, false, kFarFromBoundary));
  EXPECT_EQ(s.units[1], length);
  length = static_cast<uint32_t>(s.bytes.size() - s.units[1]);
  ASSERT_TRUE(splitter.Scan(s.bytes.data() + s.units[1], &length, true, true, kFarFromBoundary));
  EXPECT_EQ(s.units[3] - s.units[1], length);  // at the second IDR's delimiter
  const TsBytes &head = splitter.VolumeHeader();
  ASSERT_FALSE(head.empty());
  EXPECT_EQ(0x67, head[3]);  // SPS first, then PPS
}

TEST(EsSplit, AsTheRoomRunsOutAnyAccessUnitStartWillDo) {
  Stream s = H264Stream();
  CEsSplitter splitter;
  ASSERT_TRUE(splitter.Recognise(s.bytes.data(), s.bytes.size()));
  uint32_t length = static_cast<uint32_t>(s.units[1]);
  splitter.Scan(s.bytes.data(), &length, false, false, kFarFromBoundary);
  length = static_cast<uint32_t>(s.bytes.size() - s.units[1]);
  ASSERT_TRUE(splitter.Scan(s.bytes.data() + s.units[1], &length, true, true, kTsPesStartRoom - 1));
  EXPECT_EQ(0u, length);  // the P-picture right at the write's start
}

// MPEG-1 layer II frames of 576 bytes.
TsBytes Mp2Frames(int count) {
  TsBytes bytes;
  for (int i = 0; i < count; ++i) {
    TsBytes frame = {0xFF, 0xFD, 0xA4, 0x00};
    frame.resize(576, static_cast<uint8_t>(i));
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

TEST(EsSplit, AudioIsCutAtAFrameStartEvenWhenAWriteBeginsInsideAFrame) {
  TsBytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  id3.resize(30, 0);
  TsBytes bytes = id3;
  TsBytes frames = Mp2Frames(6);
  bytes.insert(bytes.end(), frames.begin(), frames.end());
  CEsSplitter splitter;
  ASSERT_TRUE(splitter.Recognise(bytes.data(), bytes.size()));
  EXPECT_EQ(AudioCodec::kMpegAudio, splitter.Audio());
  // The tag and a frame and a half away from the boundary.
  const size_t first = 30 + 576 + 288;
  uint32_t length = static_cast<uint32_t>(first);
  EXPECT_FALSE(splitter.Scan(bytes.data(), &length, false, false, kFarFromBoundary));
  EXPECT_EQ(first, length);
  // Near it, with only the margin left (every frame start the last that
  // fits): the cut waits for the half frame to end.
  length = static_cast<uint32_t>(bytes.size() - first);
  ASSERT_TRUE(splitter.Scan(bytes.data() + first, &length, true, false, kSpacingMargin));
  EXPECT_EQ(288u, length);
  EXPECT_TRUE(splitter.VolumeHeader().empty());
}

TEST(EsSplit, AudioBytesWithoutFramesThatWouldCrossTheBoundaryAreCutBySize) {
  constexpr size_t kJunk = 3ll << 20;
  constexpr int64_t kRoom = 1ll << 20;
  struct Case {
    const char *what;
    TsBytes junk;
    size_t frameTail;  // bytes of a frame begun in the write before
    int64_t room;
    bool bySize;  // else the cut is the next frame, behind the stretch
  } cases[] = {
      {"zeros", TsBytes(kJunk, 0x00), 0, kRoom, true},
      {"noise after a frame's end", NoiseBytes(kJunk, 0xFF), 288, kRoom, true},
      // The stretch fits, and the frame behind it is the last that does.
      {"zeros inside the room", TsBytes(kJunk, 0x00), 0, kJunk + kSpacingMargin, false},
      {"noise inside the room", NoiseBytes(kJunk, 0xFF), 288, kJunk + kSpacingMargin, false},
  };
  for (const Case &c : cases) {
    TsBytes bytes = Mp2Frames(4);
    const size_t learned = bytes.size() - c.frameTail;
    bytes.insert(bytes.end(), c.junk.begin(), c.junk.end());
    const TsBytes frames = Mp2Frames(2);
    bytes.insert(bytes.end(), frames.begin(), frames.end());

    CEsSplitter splitter;
    SplitterTrace trace;
    splitter.ReportTo(&trace);
    CSplitWarnings warnings;
    splitter.WarnTo(&warnings);
    ASSERT_TRUE(splitter.Recognise(bytes.data(), bytes.size())) << c.what;
    uint32_t length = static_cast<uint32_t>(learned);
    EXPECT_FALSE(splitter.Scan(bytes.data(), &length, false, false, kFarFromBoundary)) << c.what;
    warnings.SetWriteOrigin(static_cast<int64_t>(learned));
    length = static_cast<uint32_t>(bytes.size() - learned);
    EXPECT_TRUE(splitter.Scan(bytes.data() + learned, &length, true, false, c.room)) << c.what;
    // Crossing, the volume ends where the stretch begins (after the frame's
    // tail); inside the room the stretch passes up to the next frame.
    EXPECT_EQ(c.bySize ? c.frameTail : c.frameTail + kJunk, length) << c.what;
    EXPECT_EQ(c.bySize ? 1u : 0u, trace.lines.size()) << c.what;
    // The cut by size is one warning for the host, at the stream offset
    // where the stretch begins.
    const std::vector<SplitWarning> shown = warnings.Take([](int64_t) { return 1; });
    ASSERT_EQ(c.bySize ? 1u : 0u, shown.size()) << c.what;
    if (c.bySize) {
      EXPECT_EQ(shown[0].kind, SplitWarningKind::kCutBySize) << c.what;
      EXPECT_EQ(shown[0].offset, static_cast<int64_t>(learned + c.frameTail)) << c.what;
    }
  }
}

TEST(EsSplit, RecognisesOnlyStreamsThatStartWithTheirUnits) {
  struct Case {
    const char *what;
    TsBytes bytes;
    bool recognised;
  } cases[] = {
      {"H.264", H264Stream().bytes, true},
      {"MPEG audio", Mp2Frames(3), true},
      {"an H.264 slice first", H264Unit(false, false, 20), false},
      {"text", TsBytes{'n', 'o', ' ', 's', 't', 'r', 'e', 'a', 'm', ' ', 'h', 'e', 'r', 'e'}, false},
  };
  // A slice first: drop the delimiter in front of it.
  cases[2].bytes.erase(cases[2].bytes.begin(), cases[2].bytes.begin() + 6);
  for (const Case &c : cases) {
    CEsSplitter splitter;
    EXPECT_EQ(c.recognised, splitter.Recognise(c.bytes.data(), c.bytes.size())) << c.what;
  }
}

}  // namespace
