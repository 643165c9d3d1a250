// End to end through the recording graph with streams made by Debian's ffmpeg:
// an MPEG-2 program stream delivered as samples, and an AVI delivered through
// the pin's stream as a multiplexer writes it. Every volume is judged by
// ffprobe and by ffmpeg decoding it to its end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "tests/testing/temp_dir.h"
#include "util/byte_codec.h"
#include "writer_fixture.h"

namespace {

// Runs a shell command; its exit status, with what it wrote to stderr.
int RunCommand(const std::string &command, std::string *errors) {
  FILE *pipe = popen((command + " 2>&1 >/dev/null").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) errors->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTools() {
  std::string ignored;
  return RunCommand("ffmpeg -version", &ignored) == 0 && RunCommand("ffprobe -version", &ignored) == 0;
}

class RealStreamTest : public WriterTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    WriterTest::SetUp();
  }
  std::string Make(const std::string &arguments, const std::string &name) {
    const std::string path = dir.File(name);
    std::string errors;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y " + arguments + " " + path, &errors), 0) << errors;
    return path;
  }
  // ffprobe reads it and ffmpeg decodes it to the end. Decoder complaints at
  // a pack cut (frames split by the cut) are recorded, not failed.
  void ExpectPlays(const std::string &volume, int index) {
    SCOPED_TRACE(volume);
    std::string probe;
    EXPECT_EQ(RunCommand("ffprobe -v error -show_format '" + volume + "'", &probe), 0) << probe;
    std::string decode;
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + volume + "' -f null -", &decode), 0) << decode;
    if (!decode.empty()) RecordProperty("decoder_" + std::to_string(index), decode);
  }
  std::vector<std::string> Volumes(const std::string &first, const std::string &ext) {
    std::vector<std::string> names{first};
    const std::string stem = first.substr(0, first.size() - ext.size());
    for (int n = 2; FileExists(stem + ".-vol-" + (n < 10 ? "0" : "") + std::to_string(n) + ext); ++n)
      names.push_back(stem + ".-vol-" + (n < 10 ? "0" : "") + std::to_string(n) + ext);
    return names;
  }
};

// Sample sizes, taken in turn.
struct Delivery {
  const char *label;
  std::vector<size_t> sizes;
};

class MpegSamples : public RealStreamTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(MpegSamples, EveryVolumePlaysAndEveryByteArrives) {
  const std::string input = Make(
      "-f lavfi -i testsrc=size=352x288:rate=25,noise=alls=30:allf=t -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 20 -c:v mpeg2video -b:v 7M -maxrate 8M "
      "-bufsize 1835k -g 12 -bf 2 -c:a mp2 -b:a 192k -f vob",
      "input.mpg");
  const std::string bytes = ReadWholeFile(input);
  ASSERT_GT(bytes.size(), 2u * kMinimumBoundary / 2);

  const std::string output = dir.File("movie.mpg");
  ASSERT_EQ(NameSmall("movie.mpg"), S_OK);
  ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  const std::vector<size_t> &sizes = GetParam().sizes;
  size_t at = 0;
  for (size_t turn = 0; at < bytes.size(); ++turn) {
    const size_t n = std::min(sizes[turn % sizes.size()], bytes.size() - at);
    ASSERT_EQ(source->Pin()->Deliver(bytes.data() + at, static_cast<LONG>(n)), S_OK) << at;
    at += n;
  }
  EXPECT_EQ(writer->File().LogicalSize() + writer->StagedBytes(), static_cast<int64_t>(bytes.size()));
  const int32_t volumes = writer->File().VolumeCount();
  const int64_t header = writer->File().GetVolumeHeaderSize();
  // Every volume but the last is complete: its share of the stream.
  std::vector<int64_t> lengths;
  for (int32_t i = 0; i + 1 < volumes; ++i) lengths.push_back(writer->File().GetVolumeLength(i));
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(writer->File().VolumeCount(), 0);
  ASSERT_EQ(graph->Stop(), S_OK);

  const std::vector<std::string> names = Volumes(output, ".mpg");
  ASSERT_GE(names.size(), 2u);
  ASSERT_EQ(static_cast<int32_t>(names.size()), volumes);
  const std::vector<std::string> events = VolumeEventNames();
  EXPECT_EQ(events, std::vector<std::string>(names.begin() + 1, names.end()));
  int64_t total = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const int64_t data = FileSize(names[i]) - (i == 0 ? 0 : header);
    if (i + 1 < names.size()) {
      // Behind its share of the stream a volume may end with the packets
      // that complete the access units its cut divides: whole packets.
      ASSERT_GE(data, lengths[i]);
      if (data > lengths[i]) {
        const std::string volume = ReadWholeFile(names[i]);
        EXPECT_EQ(std::string("\x00\x00\x01", 3), volume.substr(volume.size() - (data - lengths[i]), 3)) << names[i];
      }
      total += lengths[i];
    } else {
      total += data;
    }
    ExpectPlays(names[i], static_cast<int>(i));
  }
  EXPECT_EQ(total, static_cast<int64_t>(bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MpegSamples,
    ::testing::Values(Delivery{"10000 bytes", {10000}}, Delivery{"64 KiB", {65536}},
                      Delivery{"1 MiB", {1 << 20}},
                      Delivery{"1 byte, 10000 bytes, 64 KiB and 1 MiB in turn",
                               {1, 1, 1, 10000, 1, 65536, 1, 1 << 20}}),
    [](const ::testing::TestParamInfo<Delivery> &info) {
      std::string name;
      for (char c : std::string(info.param.label)) name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The offset of the first chunk inside the first "movi" list; 0 when none.
size_t FirstMovieChunk(const std::string &bytes) {
  const auto *d = reinterpret_cast<const uint8_t *>(bytes.data());
  for (size_t at = 12; at + 12 <= bytes.size();) {
    const uint32_t size = GetLE32(d + at + 4);
    if (bytes.compare(at, 4, "LIST") == 0 && bytes.compare(at + 8, 4, "movi") == 0) return at + 12;
    at += 8 + size + (size & 1);
  }
  return 0;
}

class AviThroughTheStream : public RealStreamTest {
 protected:
  // Writes the movie data and indexes in file order after a seek past the
  // header area, in pieces of changing sizes.
  void WriteBody(const std::string &bytes, size_t header) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(header);
    ASSERT_EQ(Stream()->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
    uint32_t random = 12345;
    for (size_t at = header; at < bytes.size();) {
      random = random * 1103515245u + 12345u;
      size_t n = 1 + (random >> 8) % 200000;
      if ((random & 7) == 0) n = 1 + (random >> 4) % 11;
      n = std::min(n, bytes.size() - at);
      ULONG written = 0;
      ASSERT_EQ(Stream()->Write(bytes.data() + at, static_cast<ULONG>(n), &written), S_OK) << at;
      ASSERT_EQ(written, n);
      at += n;
    }
  }
  // The same, a chunk a write (a list by its 12-byte header), as a
  // multiplexer writes a sample a write: every split falls on a write's
  // first byte, which the stream must still take whole.
  void WriteBodyByChunks(const std::string &bytes, size_t header) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<int64_t>(header);
    ASSERT_EQ(Stream()->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
    const auto *d = reinterpret_cast<const uint8_t *>(bytes.data());
    for (size_t at = header; at < bytes.size();) {
      const uint32_t size = GetLE32(d + at + 4);
      const bool list = bytes.compare(at, 4, "LIST") == 0 || bytes.compare(at, 4, "RIFF") == 0;
      const size_t n = std::min<size_t>(list ? 12 : 8 + size + (size & 1), bytes.size() - at);
      ULONG written = 0;
      ASSERT_EQ(Stream()->Write(bytes.data() + at, static_cast<ULONG>(n), &written), S_OK) << at;
      ASSERT_EQ(written, n);
      at += n;
    }
  }
  void WriteHeader(const std::string &bytes, size_t header) {
    LARGE_INTEGER zero{};
    ASSERT_EQ(Stream()->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(Stream()->Write(bytes.data(), static_cast<ULONG>(header / 2), nullptr), S_OK);
    ASSERT_EQ(Stream()->Write(bytes.data() + header / 2, static_cast<ULONG>(header - header / 2), nullptr),
              S_OK);
  }
  std::string MakeAvi() {
    return ReadWholeFile(Make(
        "-f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=sample_rate=44100 "
        "-vf noise=alls=20:allf=t -c:v mpeg4 -q:v 2 -g 5 -c:a mp2 -t 6 -f avi",
        "input.avi"));
  }
  void Start() {
    ASSERT_EQ(NameSmall("movie.avi"), S_OK);
    ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_Avi), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
  }
  void ExpectVolumesPlay() {
    const std::vector<std::string> names = Volumes(dir.File("movie.avi"), ".avi");
    ASSERT_GE(names.size(), 2u);
    for (size_t i = 0; i < names.size(); ++i) ExpectPlays(names[i], static_cast<int>(i));
  }
};

TEST_F(AviThroughTheStream, HeadersWrittenWhileRunningAreRebuiltAtStop) {
  const std::string bytes = MakeAvi();
  const size_t header = FirstMovieChunk(bytes);
  ASSERT_NE(header, 0u);
  Start();
  WriteBody(bytes, header);
  EXPECT_NE(writer->File().FinalizationBits(), 0u);  // positioned mode
  WriteHeader(bytes, header);
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(writer->File().VolumeCount(), 0);
  EXPECT_EQ(VolumeEventNames().size(), Volumes(dir.File("movie.avi"), ".avi").size() - 1);
  ExpectVolumesPlay();
}

TEST_F(AviThroughTheStream, AChunkAWriteIsTakenWholeAcrossSplits) {
  const std::string bytes = MakeAvi();
  const size_t header = FirstMovieChunk(bytes);
  ASSERT_NE(header, 0u);
  Start();
  WriteBodyByChunks(bytes, header);
  WriteHeader(bytes, header);
  ASSERT_EQ(graph->Stop(), S_OK);
  const std::vector<std::string> names = Volumes(dir.File("movie.avi"), ".avi");
  ASSERT_GE(names.size(), 2u);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_LE(FileSize(names[i]), kMinimumBoundary) << names[i];
    ExpectPlays(names[i], static_cast<int>(i));
  }
}

TEST_F(AviThroughTheStream, HeadersWrittenAfterTheStopAreRebuiltWhenTheSetCloses) {
  const std::string bytes = MakeAvi();
  const size_t header = FirstMovieChunk(bytes);
  ASSERT_NE(header, 0u);
  Start();
  WriteBody(bytes, header);
  ASSERT_EQ(graph->Stop(), S_OK);
  ASSERT_NE(writer->File().VolumeCount(), 0);  // waiting for its main header
  WriteHeader(bytes, header);                  // the multiplexer's own Stop
  EXPECT_EQ(writer->File().FinalizationBits(), static_cast<DWORD>(kStateLocked));
  // Naming the next output closes this set; it is rebuilt first.
  ASSERT_EQ(Name(dir.File("next.avi")), S_OK);
  EXPECT_EQ(writer->File().VolumeCount(), 0);
  ExpectVolumesPlay();
}

}  // namespace
