// The AVI clock on files ffmpeg makes at test time, written to it as a
// delivery writes them: in file order, in pieces, with a header patched
// at the end.
#include "media/avi_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"

namespace {

bool RunQuietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The video chunks ffprobe reads in the AVI at `path`.
int64_t VideoPackets(const std::string &path) {
  const std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
                              "-of csv=p=0 " + path;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long long count = -1;
  if (std::fscanf(pipe, "%lld", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

std::vector<uint8_t> MakeAvi(TempDir &dir, const std::string &args) {
  const std::string path = dir.File("in.avi");
  if (!RunQuietly("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 " +
                  args + " -f avi " + path)) {
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AviClockReal, TheVideoFramesWrittenTellTheTimeAtTheMainHeadersRate) {
  if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  struct Case {
    const char *what;
    const char *args;
  };
  const Case cases[] = {
      {"video first", "-map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le"},
      {"audio first: the video is stream 01", "-map 1:a -map 0:v -c:v mpeg4 -c:a pcm_s16le"},
      {"raw video", "-map 0:v -map 1:a -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = MakeAvi(dir, c.args);
    ASSERT_FALSE(file.empty());
    // 2 s at 25 frames a second: 50 frames of 40 ms (ffmpeg may add one).
    const int64_t frames = VideoPackets(dir.File("in.avi"));
    ASSERT_GE(frames, 50);
    for (size_t piece : {size_t{7}, size_t{4096}, file.size()}) {
      CAviClock clock;
      for (size_t at = 0; at < file.size(); at += piece) {
        clock.Feed(file.data() + at, std::min(piece, file.size() - at), static_cast<int64_t>(at));
      }
      EXPECT_EQ(frames, clock.Frames()) << piece;
      EXPECT_EQ(frames * 3600, clock.Now()) << piece;
    }
  }
}

TEST(AviClockReal, AHeaderWrittenAgainOrAGapAddsNoFrames) {
  if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  const std::vector<uint8_t> file = MakeAvi(dir, "-c:v mpeg4 -c:a pcm_s16le");
  ASSERT_FALSE(file.empty());
  const size_t half = file.size() / 2;
  CAviClock clock;
  EXPECT_EQ(-1, clock.Now());  // no rate yet
  clock.Feed(file.data(), half, 0);
  const int64_t halfway = clock.Frames();
  EXPECT_GT(halfway, 10);
  EXPECT_LT(halfway, 45);
  // The header patched at the end: no frames, and the walk goes on.
  clock.Feed(file.data(), 4096, 0);
  EXPECT_EQ(halfway, clock.Frames());
  clock.Feed(file.data() + half, file.size() - half, static_cast<int64_t>(half));
  EXPECT_EQ(50, clock.Frames());
  // Bytes after a gap are not walked.
  CAviClock gapped;
  gapped.Feed(file.data(), half, 0);
  gapped.Feed(file.data() + half + 100, file.size() - half - 100, static_cast<int64_t>(half + 100));
  EXPECT_EQ(halfway, gapped.Frames());
}

}  // namespace
