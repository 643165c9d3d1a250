// Frame rates of H.264 elementary streams as x264 announces them in its
// sequence parameter sets, made by ffmpeg at test time.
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

}  // namespace
