// Real program streams from Debian's ffmpeg, replayed through the pack
// manager at the smallest boundary; every volume is judged by ffmpeg's own
// decoder and by a parse of its packs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "media/mpeg_clock.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "volume_driver.h"

#include <sys/wait.h>

namespace {

// Runs a shell command; answers its exit status and what it wrote to stderr.
int RunCommand(const std::string &command, std::string *errors) {
  std::string full = command + " 2>&1 >/dev/null";
  FILE *pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) errors->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveFfmpeg() {
  std::string ignored;
  return RunCommand("ffmpeg -version", &ignored) == 0;
}

// A parse of a program stream, independent of the splitter's own code.
struct StreamView {
  bool ok = true;
  std::string fault;
  std::vector<size_t> packs;          // offsets of pack headers
  std::vector<int64_t> packScr;       // their clock references (90 kHz)
  std::map<int, std::string> payload; // per stream id, payload bytes in order
  int64_t firstStampedScr = -1;       // clock of the first pack with a time stamp
  int64_t firstVideoPts = -1, firstVideoDts = -1;  // first video packet with both
  int64_t firstAudioPts = -1;
  // Per stream id, packets whose decode time (DTS, else PTS) is not above
  // the one before.
  std::map<int, int> stampsNotRising;
  std::map<int, int64_t> lastStamp;
};

StreamView Parse(const std::string &bytes, size_t from) {
  StreamView v;
  const auto *d = reinterpret_cast<const uint8_t *>(bytes.data());
  size_t size = bytes.size();
  size_t pos = from;
  int64_t scr = -1;
  while (pos + 4 <= size) {
    if (!(d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 1)) {
      v.ok = false;
      v.fault = "no start code at " + std::to_string(pos);
      return v;
    }
    uint8_t id = d[pos + 3];
    if (id == 0xB9) {
      pos += 4;
      continue;
    }
    if (id == 0xBA) {
      if (pos + 14 > size) break;
      v.packs.push_back(pos);
      if ((d[pos + 4] & 0xC0) == 0x40) {
        scr = ReadMpeg2Scr(d + pos + 4).base;
        pos += 14 + (d[pos + 13] & 7);
      } else {
        scr = ReadMpeg1Scr(d + pos + 4);
        pos += 12;
      }
      v.packScr.push_back(scr);
      continue;
    }
    if (pos + 6 > size) break;
    size_t length = 6 + ((d[pos + 4] << 8) | d[pos + 5]);
    if (pos + length > size) {
      v.ok = false;
      v.fault = "unit runs past the end at " + std::to_string(pos);
      return v;
    }
    if (id >= 0xBD && id != 0xBE && id != 0xBF) {
      size_t h = pos + 6;
      int64_t pts = -1, dts = -1;
      if ((d[h] & 0xC0) == 0x80) {
        uint32_t flags = d[h + 1] >> 6;
        if (flags >= 2) pts = ReadTimeStamp(d + h + 3);
        if (flags == 3) dts = ReadTimeStamp(d + h + 8);
        h += 3 + d[h + 2];
      } else {
        while (d[h] == 0xFF) ++h;
        if ((d[h] & 0xC0) == 0x40) h += 2;
        uint32_t flags = d[h] >> 4;
        if (flags == 2) { pts = ReadTimeStamp(d + h); h += 5; }
        else if (flags == 3) { pts = ReadTimeStamp(d + h); dts = ReadTimeStamp(d + h + 5); h += 10; }
        else h += 1;
      }
      v.payload[id].append(bytes, h, pos + length - h);
      if (pts >= 0 && v.firstStampedScr < 0) v.firstStampedScr = scr;
      if (id >= 0xE0 && dts >= 0 && v.firstVideoPts < 0) {
        v.firstVideoPts = pts;
        v.firstVideoDts = dts;
      }
      if (id >= 0xC0 && id < 0xE0 && pts >= 0 && v.firstAudioPts < 0) v.firstAudioPts = pts;
      const int64_t decodeTime = dts >= 0 ? dts : pts;
      if (decodeTime >= 0) {
        auto last = v.lastStamp.find(id);
        if (last != v.lastStamp.end() && decodeTime <= last->second) ++v.stampsNotRising[id];
        v.lastStamp[id] = decodeTime;
      }
    }
    pos += length;
  }
  return v;
}

struct Input {
  const char *name;
  uint32_t code;
  const char *ffmpegArguments;
  bool video;
  bool dvd;
};

const Input kInputs[] = {
    {"MPEG-2 program stream", 0x0201,
     "-f lavfi -i testsrc=size=352x288:rate=25,noise=alls=30:allf=t -f lavfi -i sine=frequency=440:sample_rate=48000 "
     "-t 20 -c:v mpeg2video -b:v 7M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f vob",
     true, false},
    {"MPEG-1 system stream", 0x0101,
     "-f lavfi -i testsrc=size=352x288:rate=25,noise=alls=30:allf=t -f lavfi -i sine=frequency=440:sample_rate=44100 "
     "-t 20 -c:v mpeg1video -b:v 7M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f mpeg",
     true, false},
    {"DVD with navigation packs", 0x0401,
     "-f lavfi -i testsrc=size=352x288:rate=25,noise=alls=30:allf=t -f lavfi -i sine=frequency=440:sample_rate=48000 "
     "-t 20 -c:v mpeg2video -b:v 7M -maxrate 8M -bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f dvd",
     true, true},
    {"MPEG-1 program audio stream", 0x0104,
     "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 240 -c:a mp2 -b:a 384k -f mpeg", false, false},
    {"MPEG-2 program audio stream", 0x0204,
     "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 240 -c:a mp2 -b:a 384k -f vob", false, false},
};

class PackRealStream : public ::testing::TestWithParam<Input> {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    UseIsolatedRegistry();
  }
  TempDir dir;
};

TEST_P(PackRealStream, EveryVolumePlaysAndNothingIsLost) {
  const Input &input = GetParam();
  std::string source = dir.File("input.mpg");
  std::string errors;
  ASSERT_EQ(0, RunCommand(std::string("ffmpeg -v error -y ") + input.ffmpegArguments + " " + source, &errors)) << errors;

  ReplayOptions options;
  options.code = input.code;
  ReplayResult replay = ReplayThroughPackManager(source, dir.File("movie.mpg"), options);
  ASSERT_TRUE(replay.ok) << replay.error;
  EXPECT_EQ(0u, replay.leftOver);
  ASSERT_GE(replay.volumes.size(), 2u) << "the input should fill more than one volume";
  ASSERT_NE(0u, replay.headerSize);

  std::string original = ReadWholeFile(source);
  StreamView whole = Parse(original, 0);
  ASSERT_TRUE(whole.ok) << whole.fault;
  std::string first = ReadWholeFile(replay.volumes[0]);
  StreamView firstView = Parse(first, 0);
  ASSERT_TRUE(firstView.ok) << firstView.fault;

  std::map<int, std::string> joined;
  for (size_t i = 0; i < replay.volumes.size(); ++i) {
    const std::string &name = replay.volumes[i];
    SCOPED_TRACE(name);
    std::string decodeErrors;
    // Every volume decodes to its end. Cutting at packs without remuxing
    // leaves the frames that straddle a cut incomplete on both sides, which
    // the decoder reports; those reports are kept with the test's output.
    EXPECT_EQ(0, RunCommand("ffmpeg -v error -i " + name + " -f null -", &decodeErrors));
    if (!decodeErrors.empty()) RecordProperty("decoder_" + std::to_string(i), decodeErrors);
    std::string bytes = ReadWholeFile(name);
    EXPECT_LE(static_cast<int64_t>(bytes.size()), options.boundary + replay.headerSize);
    size_t skip = i == 0 ? 0 : replay.headerSize;
    StreamView view = Parse(bytes, 0);
    ASSERT_TRUE(view.ok) << view.fault;
    if (i > 0) {
      // The stored pack and system header, then the split pack, or (in a
      // stream whose packs hold many packets) the video packet inside a
      // pack where the volume's random access point opens.
      ASSERT_GT(bytes.size(), skip + 14);
      EXPECT_EQ(first.substr(0, skip), bytes.substr(0, skip));
      size_t packHeader = (first[4] & 0xC0) == 0x40 ? 14 + (first[13] & 7) : 12;
      EXPECT_EQ(std::string("\x00\x00\x01\xBB", 4), bytes.substr(packHeader, 4));
      const bool atPack = bytes.substr(skip, 4) == std::string("\x00\x00\x01\xBA", 4);
      // A video packet whose leading bytes (the previous picture's end)
      // moved to the volume before keeps their place as padding.
      size_t videoAt = skip;
      if (bytes.substr(skip, 4) == std::string("\x00\x00\x01\xBE", 4)) {
        videoAt += 6 + (static_cast<uint8_t>(bytes[skip + 4]) << 8 | static_cast<uint8_t>(bytes[skip + 5]));
      }
      const bool atVideoPacket = bytes.substr(videoAt, 4) == std::string("\x00\x00\x01\xE0", 4);
      EXPECT_TRUE(atPack || (atVideoPacket && input.video && !input.dvd));
      ASSERT_GE(view.packs.size(), 2u);
      EXPECT_EQ(firstView.packScr[0], view.packScr[0]);
      if (atPack) {
        EXPECT_EQ(skip, view.packs[1]);
        EXPECT_EQ(firstView.firstStampedScr, view.packScr[1]);
      } else {
        EXPECT_GE(view.packScr[1], view.packScr[0]);  // the clock rises from the stored pack's
      }
      // One offset for the clock and every stamp: decode times rise in every
      // stream as in the input, and no stamp fell to 0.
      EXPECT_TRUE(view.stampsNotRising == whole.stampsNotRising);
      if (input.video) {
        EXPECT_GT(view.firstVideoDts, view.packScr[1]);
        EXPECT_GT(view.firstVideoPts, view.firstVideoDts);
      } else {
        EXPECT_GT(view.firstAudioPts, view.packScr[1]);
      }
      if (input.dvd) {
        // A navigation pack: its first packet after the system header is
        // private stream 2.
        size_t unit = skip + 14 + (bytes[skip + 13] & 7);
        ASSERT_EQ(std::string("\x00\x00\x01\xBB", 4), bytes.substr(unit, 4));
        unit += 6 + ((static_cast<uint8_t>(bytes[unit + 4]) << 8) | static_cast<uint8_t>(bytes[unit + 5]));
        EXPECT_EQ(std::string("\x00\x00\x01\xBF", 4), bytes.substr(unit, 4));
      }
    }
    for (auto &[id, data] : view.payload) joined[id] += data;
  }
  ASSERT_EQ(whole.payload.size(), joined.size());
  for (auto &[id, data] : whole.payload) {
    EXPECT_TRUE(data == joined[id]) << "payload of stream 0x" << std::hex << id << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PackRealStream, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
