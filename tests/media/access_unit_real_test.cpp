// Access units and audio frames of elementary streams made by ffmpeg,
// counted against ffprobe's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"
#include "tests/testing/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ProbeCount {
  size_t packets = 0;
  size_t keys = 0;
};

// The command goes through the shell with its output discarded; true means an exit status of zero.
bool RunQuietly(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// ffprobe prints one line of flags per packet, and a key packet's line begins with K. If the pipe
// cannot be opened, both counts stay 0, which the caller's minimum of packets turns into a
// failure.
ProbeCount Probe(const std::string &path) {
  ProbeCount count;
  std::string command = "ffprobe -v error -show_entries packet=flags -of csv=p=0 " + path;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return count;
  char line[64];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    ++count.packets;
    if (line[0] == 'K') ++count.keys;
  }
  pclose(pipe);
  return count;
}

// Gives an empty vector when the file cannot be opened.
Bytes ReadAll(const std::string &path) {
  Bytes bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// Encodes six seconds with each codec, then compares the scanners' counts with ffprobe's. The
// codec is guessed from the bytes, so a wrong guess fails here too.
TEST(AccessUnitsOfRealStreams, CountsMatchFfprobe) {
  if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "no ffmpeg";
  TempDir dir;
  const std::string source = " -f lavfi -i testsrc=size=320x240:rate=25 -t 6 ";
  struct Case {
    const char *name;
    std::string encode;
    bool video;
  } cases[] = {
      {"m2v", "-c:v mpeg2video -g 12 -bf 2 -f mpeg2video", true},
      {"h264", "-c:v libx264 -preset ultrafast -g 30 -bf 2 -f h264", true},
      {"hevc", "-c:v libx265 -x265-params log-level=none -g 30 -f hevc", true},
      {"mp2", "-c:a mp2 -b:a 192k -f mp2", false},
      {"ac3", "-c:a ac3 -f ac3", false},
      {"adts", "-c:a aac -f adts", false},
  };
  for (const Case &c : cases) {
    // The path has no extension, so ffmpeg depends on the -f option in each row to choose the
    // output format.
    const std::string path = dir.Path() + "/" + c.name;
    const std::string input = c.video ? source : " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 ";
    ASSERT_TRUE(RunQuietly("ffmpeg -v error -y" + input + c.encode + " " + path)) << c.name;
    const Bytes bytes = ReadAll(path);
    const ProbeCount probe = Probe(path);
    // Without this floor, a failed probe and a scanner that finds nothing would agree at zero.
    ASSERT_GT(probe.packets, 10u) << c.name;
    size_t units = 0, keys = 0;
    // Pieces of an odd size, so headers fall across every kind of edge.
    if (c.video) {
      CVideoAccessUnits scanner(GuessVideoCodec(bytes.data(), bytes.size()));
      std::vector<AccessUnitStart> found;
      // The scanner must carry its state from one call to the next, since a start code may begin
      // in one piece and end in the following one. `found` lives outside the loop and collects the
      // starts from every piece; the last piece is cut to what is left.
      for (size_t at = 0; at < bytes.size(); at += 1777) {
        scanner.Scan(bytes.data() + at, std::min<size_t>(1777, bytes.size() - at), &found);
      }
      units = found.size();
      // A unit marked as random access should correspond to a packet that ffprobe flags as key.
      for (const AccessUnitStart &s : found) keys += s.randomAccess ? 1 : 0;
      EXPECT_EQ(probe.keys, keys) << c.name;
      if (std::string(c.name) != "m2v") {
        EXPECT_TRUE(scanner.HasParameterSets()) << c.name;
      }
    } else {
      CAudioFrames scanner(GuessAudioCodec(bytes.data(), bytes.size()));
      std::vector<uint64_t> starts;
      for (size_t at = 0; at < bytes.size(); at += 1777) {
        scanner.Scan(bytes.data() + at, std::min<size_t>(1777, bytes.size() - at), &starts);
      }
      units = starts.size();
    }
    // No call marks the end of the stream, so the last unit has to be reported from its start
    // alone for the counts to match.
    EXPECT_EQ(probe.packets, units) << c.name;
  }
}

}  // namespace
