// Frame rates of H.264 and HEVC elementary streams as x264 and x265
// announce them in their parameter sets, made by ffmpeg at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/frame_duration.h"
#include "tests/testing/temp_dir.h"

namespace {

bool RunQuietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(FrameDurationReal, H264RatesComeFromTheVuiTiming) {
  if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char *rate;
    const char *extra;  // encoder settings that move fields in front of the timing
    int64_t ticks;
  };
  const Case cases[] = {
      {"30", "-pix_fmt yuv420p -profile:v baseline", 3000},
      {"50", "-pix_fmt yuv420p -profile:v high", 1800},
      {"30000/1001", "-pix_fmt yuv444p -profile:v high444 -vf setsar=4/3", 3003},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.File("video.h264");
    ASSERT_TRUE(RunQuietly(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=") + c.rate +
                           " -frames:v 3 -c:v libx264 " + c.extra + " -f h264 " + path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(c.ticks, VideoFrameTicks(VideoCodec::kH264, bytes.data(), bytes.size()));
  }
}

// The stream without its NAL units of HEVC type `type`.
std::vector<uint8_t> WithoutHevcUnits(const std::vector<uint8_t> &bytes, uint8_t type) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 4 < bytes.size(); ++at) {
    if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) starts.push_back(at);
  }
  starts.push_back(bytes.size());
  std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(starts.front()));
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    if (((bytes[starts[i] + 3] >> 1) & 0x3F) == type) continue;
    kept.insert(kept.end(), bytes.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                bytes.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]));
  }
  return kept;
}

TEST(FrameDurationReal, HevcRatesComeFromTheSpsOrVpsTiming) {
  if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  if (!RunQuietly("ffmpeg -hide_banner -h encoder=libx265")) GTEST_SKIP() << "ffmpeg has no libx265";
  struct Case {
    const char *rate;
    const char *extra;  // encoder settings that move fields in front of the timing
    int64_t ticks;
  };
  const Case cases[] = {
      {"50", "-pix_fmt yuv420p", 1800},
      {"30000/1001", "-pix_fmt yuv444p -vf setsar=4/3", 3003},
      // Several sub-layers and reference sets predicted from each other.
      {"24", "-pix_fmt yuv420p -x265-params b-pyramid=1:bframes=4:b-adapt=0:rc-lookahead=8", 3750},
      {"60", "-pix_fmt yuv420p10le -x265-params scaling-list=default:amp=1", 1500},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.File("video.hevc");
    ASSERT_TRUE(RunQuietly(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=") + c.rate +
                           " -frames:v 3 -c:v libx265 " + c.extra + " -f hevc " + path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(c.ticks, VideoFrameTicks(VideoCodec::kHevc, bytes.data(), bytes.size()));
    // x265 times its SPS, not its VPS: the SPS tells it alone.
    const std::vector<uint8_t> spsOnly = WithoutHevcUnits(bytes, 32);
    EXPECT_EQ(c.ticks, VideoFrameTicks(VideoCodec::kHevc, spsOnly.data(), spsOnly.size()));
    const std::vector<uint8_t> vpsOnly = WithoutHevcUnits(bytes, 33);
    EXPECT_EQ(0, VideoFrameTicks(VideoCodec::kHevc, vpsOnly.data(), vpsOnly.size()));
  }
}

}  // namespace
