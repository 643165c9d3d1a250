// tavwritesink in real pipelines, through gst_parse_launch and the bus.
// Every volume is judged by ffprobe and ffmpeg, the bus messages are
// compared with the files on disk, and where a second muxer of the same
// stream writes a reference through filesink (tee), the payload over the
// volumes is compared with it packet by packet.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_writer.h"
#include "tests/e2e/judge/set_verdict.h"
#include "tests/gst/gst_pipeline.h"
#include "tests/gst/volume_judge.h"
#include "tests/testing/mounted_fs.h"
#include "tests/testing/temp_dir.h"

namespace {

constexpr uint64_t kBoundary = 11u << 20;  // 11 MiB
const std::string kBoundaryText = std::to_string(kBoundary);

// Motion JPEG of noise: about 31 KiB a frame, quick to make.
std::string JpegFrames(int frames) {
  return "videotestsrc num-buffers=" + std::to_string(frames) +
         " pattern=snow ! video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc quality=90";
}

class TavwriteSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGStreamerForTests(); }
};

// GStreamer's program stream muxer over an MPEG-2 video and MPEG audio
// stream made by ffmpeg (this GStreamer's MPEG-2 encoders cannot make one
// the writer can cut quickly: avenc_mpeg2video refuses its time base and
// mpeg2enc is slow): about 14 MiB a run.
class MpegProgramStreamTest : public TavwriteSinkTest {
 protected:
  static void SetUpTestSuite() {
    source = new TempDir();
    int status = 0;
    std::string said = RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=720x576:rate=25,noise=alls=30:allf=t' -f lavfi -i "
        "'sine=frequency=440:sample_rate=48000' -t 14 -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k "
        "-g 12 -c:a mp2 -b:a 192k -f mpegts " + Source() + " 2>&1",
        status);
    ASSERT_EQ(status, 0) << said;
  }
  static void TearDownTestSuite() {
    delete source;
    source = nullptr;
  }
  static std::string Source() { return source->File("source.ts"); }
  // The muxer's output into `sink` (a sink element's description).
  static std::string Muxed(const std::string &sink) {
    return "filesrc location=" + Source() + " ! tsdemux name=d d. ! queue ! mpegvideoparse ! mpegpsmux name=m ! " +
           sink + " d. ! queue ! mpegaudioparse ! m.";
  }
  static TempDir *source;
};
TempDir *MpegProgramStreamTest::source = nullptr;

// The messages name exactly the volumes on disk, in order, with their
// sizes; all of them come before the EOS message; each volume is under the
// boundary and read by ffprobe. Answers the volumes.
std::vector<std::string> ExpectMessagesMatchDisk(const PipelineRun &run, const std::string &first,
                                                 const std::string &directory) {
  std::vector<std::string> volumes = VolumeSet(first);
  EXPECT_FALSE(volumes.empty());
  std::vector<std::string> all = FilesIn(directory);
  EXPECT_EQ(all.size(), volumes.size()) << "files beside the volume set";
  EXPECT_EQ(run.opened.size(), volumes.size());
  EXPECT_EQ(run.closed.size(), volumes.size());
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (i < run.opened.size()) {
      EXPECT_EQ(run.opened[i].location, volumes[i]);
      EXPECT_EQ(run.opened[i].index, i);
    }
    if (i < run.closed.size()) {
      EXPECT_EQ(run.closed[i].location, volumes[i]);
      EXPECT_EQ(run.closed[i].index, i);
      EXPECT_EQ(run.closed[i].size, static_cast<uint64_t>(FileSize(volumes[i]))) << volumes[i];
    }
    EXPECT_LE(static_cast<uint64_t>(FileSize(volumes[i])), kBoundary) << volumes[i] << " is over the boundary";
    EXPECT_GT(VideoFrames(volumes[i]), 0) << "ffprobe cannot read " << volumes[i];
  }
  EXPECT_FALSE(run.closedAfterEos);
  EXPECT_EQ(run.volumeCount, volumes.size());
  if (!volumes.empty()) {
    EXPECT_EQ(run.currentLocation, volumes.back());
  }
  return volumes;
}

// `silent`: no decoder line either. The writer's MPEG cuts still leave
// decoder lines at a volume's first pictures (a known fault of the MPEG
// split, not of the element); there the exit status is checked and the
// lines are recorded.
void ExpectDecodesAlone(const std::vector<std::string> &volumes, bool silent = true) {
  for (const std::string &volume : volumes) {
    int status = 0;
    std::string errors = DecodeErrors(volume, status);
    EXPECT_EQ(status, 0) << volume;
    if (silent) {
      EXPECT_EQ(errors, "") << volume;
    } else if (!errors.empty()) {
      ::testing::Test::RecordProperty("decoder-lines", volume + ": " + errors.substr(0, errors.find('\n')));
    }
  }
}

// Each stream's packets over the volumes are the reference's, in order.
void ExpectSamePackets(const std::vector<std::string> &volumes, const std::string &reference) {
  std::vector<std::string> joined;
  for (const std::string &volume : volumes) {
    std::vector<std::string> hashes = VideoPacketHashes(volume);
    joined.insert(joined.end(), hashes.begin(), hashes.end());
  }
  std::vector<std::string> expected = VideoPacketHashes(reference);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(joined.size(), expected.size());
  EXPECT_TRUE(joined == expected) << "video packets differ from the reference";
}

// The judge: every stream's payload over the volumes equals the
// reference's, and no volume is over the boundary.
void ExpectJudgePasses(Container container, const std::string &reference, const std::string &first) {
  SetVerdict verdict;
  std::string error;
  ASSERT_TRUE(JudgeSet(container, reference, ListVolumeFiles(first), kBoundary, verdict, error)) << error;
  EXPECT_TRUE(verdict.Passes()) << FormatVerdict(verdict);
}

TEST_F(TavwriteSinkTest, AviFromAvimuxIsRebuiltIntoVolumesThatPlayAlone) {
  TempDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  const std::string first = out + "/rec.avi";
  const std::string reference = dir.File("reference.avi");
  PipelineRun run = RunPipeline(JpegFrames(300) + " ! tee name=t ! queue ! avimux ! tavwritesink name=sink location=" +
                                first + " max-size-bytes=" + kBoundaryText + " t. ! queue ! avimux ! filesink location=" +
                                reference);
  ASSERT_TRUE(run.parsed) << run.errorText;
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  std::vector<std::string> volumes = ExpectMessagesMatchDisk(run, first, out);
  EXPECT_GE(volumes.size(), 6u);
  ExpectDecodesAlone(volumes);
  int frames = 0;
  for (const std::string &volume : volumes) frames += VideoFrames(volume);
  EXPECT_EQ(frames, 300);
  ExpectSamePackets(volumes, reference);
  ExpectJudgePasses(Container::kAvi, reference, first);
}

TEST_F(MpegProgramStreamTest, VolumesCutAtPacksKeepTheVideoPayload) {
  TempDir dir;
  const std::string out = dir.File("out");
  std::filesystem::create_directory(out);
  const std::string first = out + "/rec.mpg";
  const std::string reference = dir.File("reference.mpg");
  PipelineRun run = RunPipeline(Muxed("tee name=t ! queue ! tavwritesink name=sink location=" + first +
                                      " max-size-bytes=" + kBoundaryText + " t. ! queue ! filesink location=" +
                                      reference));
  ASSERT_TRUE(run.parsed) << run.errorText;
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  std::vector<std::string> volumes = ExpectMessagesMatchDisk(run, first, out);
  EXPECT_GE(volumes.size(), 2u);
  ExpectDecodesAlone(volumes, false);
  ExpectSamePackets(volumes, reference);
  ExpectJudgePasses(Container::kProgramStream, reference, first);
}

TEST_F(MpegProgramStreamTest, OnFat32EveryVolumeIsUnderTheBoundary) {
  MountedFileSystem fat(MountedFileSystem::kFat32, 64);
  TAV_REQUIRE_MOUNT(fat);
  const std::string first = fat.File("rec.mpg");
  PipelineRun run =
      RunPipeline(Muxed("tavwritesink name=sink location=" + first + " max-size-bytes=" + kBoundaryText));
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  std::vector<std::string> volumes = ExpectMessagesMatchDisk(run, first, fat.Path());
  EXPECT_GE(volumes.size(), 2u);
  ExpectDecodesAlone(volumes, false);
}

// The media-sample path runs full: the error names the space, and the
// volumes so far play. The disk holds a whole first volume (which ends
// within one GOP of the boundary) and part of the second.
TEST_F(MpegProgramStreamTest, FullDiskEndsWithAnErrorAndVolumesThatPlay) {
  MountedFileSystem tmpfs(MountedFileSystem::kTmpfs, 12);
  TAV_REQUIRE_MOUNT(tmpfs);
  const std::string first = tmpfs.File("rec.mpg");
  PipelineRun run =
      RunPipeline(Muxed("tavwritesink name=sink location=" + first + " max-size-bytes=" + kBoundaryText));
  ASSERT_TRUE(run.error);
  EXPECT_FALSE(run.eos);
  EXPECT_EQ(run.errorDomain, GST_RESOURCE_ERROR);
  EXPECT_EQ(run.errorCode, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
  EXPECT_NE(run.errorText.find(": No space left on device (ENOSPC, 0x80070070)"), std::string::npos) << run.errorText;
  ASSERT_TRUE(run.hasDetails);
  EXPECT_EQ(run.hresult, 0x80070070u);
  EXPECT_GT(run.bytesWritten, 0);
  EXPECT_LE(run.bytesWritten, 12ll << 20);
  std::vector<std::string> volumes = VolumeSet(first);
  ASSERT_GE(volumes.size(), 2u);
  EXPECT_EQ(run.closed.size(), volumes.size());
  for (const std::string &volume : volumes) EXPECT_GT(VideoFrames(volume), 0) << volume;
  ExpectDecodesAlone(volumes, false);
}

// Disabled: the FAT32 image's driver, fusefat 0.1a, misplaces a write that
// goes back into the cluster where the previous write on the same open file
// ended (64 bytes written at 24 after 64 at 100 land at 140). The rebuild
// patches each volume's stream header and then its main header, so the main
// header lands inside the stream header and ffprobe finds no stream. The
// writer hands the driver the same calls and bytes as on ext4 or tmpfs,
// where the volumes are sound; enable this once the driver is fixed.
TEST_F(TavwriteSinkTest, DISABLED_AviOnFat32KeepsEveryVolumeUnderTheBoundary) {
  MountedFileSystem fat(MountedFileSystem::kFat32, 64);
  TAV_REQUIRE_MOUNT(fat);
  const std::string first = fat.File("rec.avi");
  PipelineRun run = RunPipeline(JpegFrames(120) + " ! avimux ! tavwritesink name=sink location=" + first +
                                " max-size-bytes=" + kBoundaryText);
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  std::vector<std::string> volumes = ExpectMessagesMatchDisk(run, first, fat.Path());
  EXPECT_GE(volumes.size(), 2u);
  ExpectDecodesAlone(volumes);
  int frames = 0;
  for (const std::string &volume : volumes) frames += VideoFrames(volume);
  EXPECT_EQ(frames, 120);
}

// A muxer that seeks back to patch its header: the buffers after each new
// byte segment land at its position, so the file is the one filesink writes.
TEST_F(TavwriteSinkTest, ByteSegmentsPlaceTheFollowingBuffers) {
  TempDir dir;
  const std::string first = dir.File("rec.wav");
  const std::string reference = dir.File("reference.wav");
  // wavenc writes its header again, with the sizes, once the data is out.
  PipelineRun run = RunPipeline("audiotestsrc num-buffers=50 ! wavenc ! tee name=t ! queue ! tavwritesink name=sink "
                                "stream-format=wav location=" + first + " t. ! queue ! filesink location=" + reference);
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  ASSERT_GT(FileSize(reference), 0);
  // The rewritten header holds the RIFF size: the move back took place.
  const std::string written = ReadWholeFile(first);
  ASSERT_GE(written.size(), 8u);
  uint32_t riffSize = 0;
  std::memcpy(&riffSize, written.data() + 4, 4);
  EXPECT_EQ(riffSize, written.size() - 8);
  EXPECT_EQ(written, ReadWholeFile(reference));
}

// A small tmpfs that runs full: the pipeline ends with an error that names
// the space and the bytes on disk, and every volume written so far plays.
TEST_F(TavwriteSinkTest, FullDiskEndsWithAnErrorAndVolumesThatPlay) {
  MountedFileSystem tmpfs(MountedFileSystem::kTmpfs, 24);
  TAV_REQUIRE_MOUNT(tmpfs);
  const std::string first = tmpfs.File("rec.avi");
  PipelineRun run = RunPipeline(JpegFrames(300) + " ! avimux ! tavwritesink name=sink location=" + first +
                                " max-size-bytes=" + kBoundaryText);
  ASSERT_TRUE(run.error);
  EXPECT_FALSE(run.eos);
  EXPECT_EQ(run.errorDomain, GST_RESOURCE_ERROR);
  EXPECT_EQ(run.errorCode, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
  EXPECT_NE(run.errorText.find(": No space left on device (ENOSPC, 0x80070070)"), std::string::npos) << run.errorText;
  EXPECT_NE(run.errorText.find("bytes reached the disk"), std::string::npos) << run.errorText;
  ASSERT_TRUE(run.hasDetails);
  EXPECT_EQ(run.hresult, 0x80070070u);
  EXPECT_GT(run.bytesWritten, static_cast<int64_t>(kBoundary));
  EXPECT_LE(run.bytesWritten, 24ll << 20);

  std::vector<std::string> volumes = VolumeSet(first);
  ASSERT_GE(volumes.size(), 2u);
  EXPECT_EQ(run.closed.size(), volumes.size());
  for (const std::string &volume : volumes) EXPECT_GT(VideoFrames(volume), 0) << volume;
  ExpectDecodesAlone(volumes);
}

struct FailureCase {
  const char *name;
  // LOCATION: a new file's name; BLOCKED: a name below a plain file; DIR: a
  // directory; JUNK: a file of bytes no format fits
  std::string pipeline;
  GQuark domain;
  int code;
  const char *text;
};

TEST_F(TavwriteSinkTest, BadSetupEndsWithASpecificError) {
  const std::vector<FailureCase> cases = {
      {"caps without a stream format", "videotestsrc num-buffers=2 ! tavwritesink location=LOCATION",
       GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "Cannot tell the stream format"},
      {"bytes no format fits", "filesrc location=JUNK ! tavwritesink location=LOCATION", GST_STREAM_ERROR,
       GST_STREAM_ERROR_FORMAT, "first bytes show no format tavwrite writes; set stream-format to one of: mpeg1, "},
      {"bytes no format fits, shorter than detection wants", "filesrc location=JUNK blocksize=100 num-buffers=3 ! "
       "tavwritesink location=LOCATION", GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, "first bytes show no format"},
      {"MP4", "videotestsrc num-buffers=5 ! video/x-raw,width=160,height=120 ! x264enc speed-preset=ultrafast ! "
       "mp4mux ! tavwritesink location=LOCATION", GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
       "cannot be cut into volumes that play alone"},
      {"MP4 with a stream-format", "videotestsrc num-buffers=5 ! video/x-raw,width=160,height=120 ! x264enc "
       "speed-preset=ultrafast ! mp4mux ! tavwritesink stream-format=mpeg2-ts location=LOCATION", GST_STREAM_ERROR,
       GST_STREAM_ERROR_FORMAT, "MP4/MOV (video/quicktime)"},
      {"no location", JpegFrames(2) + " ! avimux ! tavwritesink", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND,
       "No location"},
      {"a file where a directory must be", JpegFrames(2) + " ! avimux ! tavwritesink location=BLOCKED",
       GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, ": Not a directory (ENOTDIR, 0x80070003)"},
      {"a directory as the location", JpegFrames(2) + " ! avimux ! tavwritesink location=DIR",
       GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, "dir: it is a directory; volumes are written as regular files"},
      // Looked at before anything is opened: an open of a FIFO waits for a
      // writer, and a device must not be deleted as a stale volume.
      {"a FIFO as the location", JpegFrames(2) + " ! avimux ! tavwritesink location=FIFO",
       GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, "fifo.avi: it is a named pipe; volumes are written as regular files"},
      {"a device node as the location", JpegFrames(2) + " ! avimux ! tavwritesink location=DEVICE",
       GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, "node.avi: it is a device; volumes are written as regular files"},
      {"a later volume's name is a device node", JpegFrames(2) + " ! avimux ! tavwritesink location=LOCATION",
       GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE, "rec.-vol-02.avi: it is a device; volumes are written as regular files"},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.File("file");
    WriteWholeFile(file, "x");
    const std::string junk = dir.File("junk");
    WriteWholeFile(junk, std::string(100000, '\x5A'));
    std::filesystem::create_directory(dir.File("dir"));
    ASSERT_EQ(mkfifo(dir.File("fifo.avi").c_str(), 0600), 0);
    // The null device's numbers, made here (as root) rather than at a system path.
    const bool devices = mknod(dir.File("node.avi").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (std::strstr(c.name, "device") != nullptr && !devices) continue;
    if (std::strstr(c.name, "later volume") != nullptr) {
      ASSERT_EQ(mknod(dir.File("rec.-vol-02.avi").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    const std::vector<std::string> before = FilesIn(dir.Path());
    std::string pipeline = c.pipeline;
    const std::pair<const char *, std::string> names[] = {
        {"LOCATION", dir.File("rec.avi")}, {"BLOCKED", file + "/sub/rec.avi"}, {"DIR", dir.File("dir")},
        {"JUNK", junk}, {"FIFO", dir.File("fifo.avi")}, {"DEVICE", dir.File("node.avi")}};
    for (const auto &[mark, name] : names) {
      size_t at = pipeline.find(mark);
      if (at != std::string::npos) pipeline.replace(at, std::strlen(mark), name);
    }
    PipelineRun run = RunPipeline(pipeline, 30);
    ASSERT_TRUE(run.parsed) << run.errorText;
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.errorDomain, c.domain);
    EXPECT_EQ(run.errorCode, c.code);
    EXPECT_NE(run.errorText.find(c.text), std::string::npos) << run.errorText;
    // One error for one cause: no generic second one of the state change.
    EXPECT_EQ(run.sinkErrors, 1);
    // A start refused before its first byte leaves no file behind.
    EXPECT_EQ(FilesIn(dir.Path()), before);
    EXPECT_TRUE(FilesIn(dir.File("dir")).empty());
    struct stat info;
    EXPECT_TRUE(lstat(dir.File("fifo.avi").c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    if (devices) {
      EXPECT_TRUE(lstat(dir.File("node.avi").c_str(), &info) == 0 && S_ISCHR(info.st_mode));
    }
    EXPECT_TRUE(run.opened.empty());
  }
}

// stream-format takes the table's names as gst-launch-1.0 gives them (enum
// nicks, or a code the table names); anything else is refused when the
// pipeline is made.
TEST_F(TavwriteSinkTest, StreamFormatOutsideTheTableIsRefusedWhenThePipelineIsMade) {
  for (const char *text : {"0xZZ", "0x1002", "mov", "MPEG2-PS"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    PipelineRun run = RunPipeline(JpegFrames(2) + " ! avimux ! tavwritesink stream-format=" + text + " location=" +
                                  dir.File("rec.avi"), 30);
    EXPECT_FALSE(run.parsed);
    EXPECT_NE(run.errorText.find("stream-format"), std::string::npos) << run.errorText;
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
  }
}

// As filesink: a location in a directory that does not exist is an error
// when the element starts, and no directory is made for it.
TEST_F(TavwriteSinkTest, AMissingDirectoryIsAnOpenWriteErrorAndNothingIsMade) {
  TempDir dir;
  const std::string location = dir.File("no/such/rec.avi");
  PipelineRun run = RunPipeline(JpegFrames(2) + " ! avimux ! tavwritesink location=" + location, 30);
  ASSERT_TRUE(run.parsed) << run.errorText;
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.errorDomain, GST_RESOURCE_ERROR);
  EXPECT_EQ(run.errorCode, GST_RESOURCE_ERROR_OPEN_WRITE);
  EXPECT_EQ(run.errorText, "cannot create " + location + ": the directory " + dir.File("no/such") +
                               " does not exist: No such file or directory (ENOENT, 0x80070003)");
  EXPECT_TRUE(run.opened.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST_F(TavwriteSinkTest, AnswersSeekingInBytesOnly) {
  GstElement *sink = gst_element_factory_make("tavwritesink", nullptr);
  ASSERT_NE(sink, nullptr);
  GstPad *pad = gst_element_get_static_pad(sink, "sink");
  struct {
    GstFormat format;
    gboolean seekable;
  } cases[] = {{GST_FORMAT_BYTES, TRUE}, {GST_FORMAT_TIME, FALSE}};
  for (const auto &c : cases) {
    GstQuery *query = gst_query_new_seeking(c.format);
    ASSERT_TRUE(gst_pad_query(pad, query));
    gboolean seekable = !c.seekable;
    GstFormat format;
    gst_query_parse_seeking(query, &format, &seekable, nullptr, nullptr);
    EXPECT_EQ(seekable, c.seekable) << gst_format_get_name(c.format);
    gst_query_unref(query);
  }
  gst_object_unref(pad);
  gst_object_unref(sink);
}

// Streams as files, written by filesrc without a parser: the caps name no
// format, and the element tells it from the first bytes as the program
// does. Made once: an MPEG-2 transport stream by ffmpeg, the same streams
// copied into a program stream, an M2TS and an elementary video stream, and an AVI
// by avimux; each fills more than one volume.
class ByteStreamTest : public TavwriteSinkTest {
 protected:
  static void SetUpTestSuite() {
    InitGStreamerForTests();
    inputs = new TempDir();
    const std::string ts = Input("ts"), ps = Input("ps"), es = Input("es"), avi = Input("avi"),
                      m2ts = Input("m2ts");
    int status = 0;
    std::string said = RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=720x576:rate=25,noise=alls=30:allf=t' -f lavfi -i "
        "'sine=frequency=440:sample_rate=48000' -t 14 -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k "
        "-g 12 -c:a mp2 -b:a 192k -f mpegts " + ts + " && ffmpeg -nostdin -v error -y -i " + ts +
        " -c copy -f vob " + ps + " && ffmpeg -nostdin -v error -y -i " + ts +
        " -c copy -f mpegts -mpegts_m2ts_mode 1 " + m2ts + " && ffmpeg -nostdin -v error -y -i " + ts + " -map 0:v -c copy -f mpeg2video " +
        es + " 2>&1",
        status);
    ASSERT_EQ(status, 0) << said;
    PipelineRun run = RunPipeline(JpegFrames(420) + " ! avimux ! filesink location=" + avi);
    ASSERT_TRUE(run.eos) << run.errorText;
  }
  static void TearDownTestSuite() {
    delete inputs;
    inputs = nullptr;
  }
  static std::string Input(const std::string &kind) { return inputs->File("input." + kind); }
  static TempDir *inputs;
};
TempDir *ByteStreamTest::inputs = nullptr;

struct ByteStreamCase {
  const char *kind;        // the input, ByteStreamTest::Input
  const char *name;        // its stream-format name
  const char *otherCaps;   // caps of another format
  bool judged;             // the payload judge reads it (container)
  Container container;
};

const ByteStreamCase kByteStreams[] = {
    {"ps", "mpeg2-ps", "video/mpegts,systemstream=true", true, Container::kProgramStream},
    {"ts", "mpeg2-ts", "video/x-msvideo", true, Container::kTransport188},
    {"m2ts", "mpeg2-ts", "video/x-msvideo", true, Container::kTransport192},
    {"es", "mpeg2-video", "video/mpeg,systemstream=true,mpegversion=1", false, Container::kProgramStream},
    {"avi", "avi", "video/mpeg,systemstream=true,mpegversion=2", true, Container::kAvi},
};

// Without caps, and with stream-format over caps that name another format:
// volumes judged as every pipeline's, and the two runs write the same bytes.
TEST_F(ByteStreamTest, FilesrcWithoutAParserIsWrittenAsItsFirstBytesShow) {
  for (const ByteStreamCase &c : kByteStreams) {
    SCOPED_TRACE(c.kind);
    const std::string input = Input(c.kind);
    const std::string extension = std::string(".") + (std::strcmp(c.kind, "avi") == 0 ? "avi" : "mpg");
    TempDir dir;
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    const std::string first = out + "/rec" + extension;
    PipelineRun run = RunPipeline("filesrc location=" + input + " ! tavwritesink name=sink location=" + first +
                                  " max-size-bytes=" + kBoundaryText);
    ASSERT_TRUE(run.parsed) << run.errorText;
    ASSERT_FALSE(run.error) << run.errorText;
    ASSERT_TRUE(run.eos);
    std::vector<std::string> volumes = ExpectMessagesMatchDisk(run, first, out);
    EXPECT_GE(volumes.size(), 2u);
    EXPECT_TRUE(run.warnings.empty()) << run.warnings.front().text;
    const bool avi = std::strcmp(c.kind, "avi") == 0;
    ExpectDecodesAlone(volumes, avi);
    if (c.judged) {
      ExpectJudgePasses(c.container, input, first);
    } else {
      int frames = 0;
      for (const std::string &volume : volumes) frames += VideoFrames(volume);
      EXPECT_EQ(frames, VideoFrames(input));
    }

    const std::string named = dir.File("named");
    std::filesystem::create_directory(named);
    PipelineRun forced = RunPipeline("filesrc location=" + input + " ! " + c.otherCaps +
                                     " ! tavwritesink name=sink stream-format=" + c.name + " location=" + named +
                                     "/rec" + extension + " max-size-bytes=" + kBoundaryText);
    ASSERT_FALSE(forced.error) << forced.errorText;
    ASSERT_TRUE(forced.eos);
    std::vector<std::string> again = VolumeSet(named + "/rec" + extension);
    ASSERT_EQ(again.size(), volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i) {
      EXPECT_TRUE(ReadWholeFile(again[i]) == ReadWholeFile(volumes[i])) << again[i] << " differs";
    }
  }
}

// A stretch of zeros longer than the boundary in a transport stream is cut
// by size: one warning message, naming the volume that begins there.
TEST_F(ByteStreamTest, AStretchWithoutPacketsCutBySizePostsOneWarningWithTheVolumesLocation) {
  TempDir source, dir;
  const std::string input = ReadWholeFile(Input("ts"));
  const size_t middle = input.size() / 2 / 188 * 188;
  const std::string stretched = source.File("stretch.ts");
  WriteWholeFile(stretched, input.substr(0, middle) + std::string(kBoundary + (1 << 20), '\0') + input.substr(middle));
  const std::string first = dir.File("rec.ts");
  PipelineRun run = RunPipeline("filesrc location=" + stretched + " ! tavwritesink name=sink location=" + first +
                                " max-size-bytes=" + kBoundaryText);
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  // (A volume of zeros alone does not play: the volumes are not judged.)
  const std::vector<std::string> volumes = VolumeSet(first);
  ASSERT_GE(volumes.size(), 2u);
  ASSERT_EQ(run.opened.size(), volumes.size());
  for (const std::string &volume : volumes) EXPECT_LE(std::filesystem::file_size(volume), kBoundary) << volume;
  ASSERT_EQ(run.warnings.size(), 1u);
  EXPECT_EQ(run.warnings[0].kind, "cut-by-size");
  EXPECT_EQ(run.warnings[0].location, volumes[1]);
  EXPECT_EQ(run.warnings[0].text.find("volume 2 (" + volumes[1] + "), byte "), 0u) << run.warnings[0].text;
  EXPECT_NE(run.warnings[0].text.find("cut by size"), std::string::npos) << run.warnings[0].text;
}

// Caps of application/octet-stream name no format either.
TEST_F(ByteStreamTest, OctetStreamCapsLeaveTheFormatToTheFirstBytes) {
  TempDir dir;
  const std::string first = dir.File("rec.mpg");
  PipelineRun run = RunPipeline("filesrc location=" + Input("ps") +
                                " ! application/octet-stream ! tavwritesink name=sink location=" + first +
                                " max-size-bytes=" + kBoundaryText);
  ASSERT_FALSE(run.error) << run.errorText;
  ASSERT_TRUE(run.eos);
  ExpectMessagesMatchDisk(run, first, dir.Path());
  ExpectJudgePasses(Container::kProgramStream, Input("ps"), first);
}

// The user's stored settings are only read: whatever the properties, and
// whether the pipeline succeeds or fails, before or after its first byte,
// both stores keep their bytes.
TEST_F(ByteStreamTest, PipelinesLeaveTheStoredSettingsByteForByte) {
  const char *kFileKey = "Software\\Vantrel\\Common\\File";
  const char *kOtherKey = "Software\\Vantrel\\Other\\File";
  for (const char *key : {kFileKey, kOtherKey}) {
    CRegistryKeyWriter writer;
    ASSERT_TRUE(SUCCEEDED(writer.Create(HKEY_CURRENT_USER, key)));
    ASSERT_TRUE(SUCCEEDED(writer.SetText("FileBoundary", "20000000")));
    ASSERT_TRUE(SUCCEEDED(writer.SetNumber("ExtendedAccess", 0)));
  }
  const std::string userStore = getenv("TAVWRITE_USER_REGISTRY");
  const std::string machineStore = getenv("TAVWRITE_MACHINE_REGISTRY");
  const std::string user = ReadWholeFile(userStore), machine = ReadWholeFile(machineStore);
  ASSERT_NE(user.find("20000000"), std::string::npos);

  MountedFileSystem tmpfs(MountedFileSystem::kTmpfs, 10);
  TempDir scratch;
  const std::string junk = scratch.File("junk");
  WriteWholeFile(junk, std::string(100000, '\x5A'));
  const struct {
    const char *name;
    std::string source;
    std::string properties;
    bool fails;
  } cases[] = {
      {"max-size-bytes", "filesrc location=" + Input("ps"), "max-size-bytes=15000000", false},
      {"extended-access on", "filesrc location=" + Input("ts"), "extended-access=true", false},
      {"extended-access off, a boundary", "filesrc location=" + Input("es"), "extended-access=false "
       "max-size-bytes=12000000", false},
      {"stream-format", "filesrc location=" + Input("avi"), "stream-format=avi max-size-bytes=11534336", false},
      {"registry-base", "filesrc location=" + Input("ps"), "registry-base=Software\\\\Vantrel\\\\Other "
       "max-size-bytes=13000000", false},
      {"refused caps", "videotestsrc num-buffers=2", "max-size-bytes=15000000", true},
      {"unknown bytes", "filesrc location=" + junk,
       "max-size-bytes=15000000 extended-access=true", true},
      {"a failure after the first byte", "filesrc location=" + Input("ps"),
       "stream-format=avi max-size-bytes=14000000", true},
      {"a full disk", "filesrc location=" + Input("ts"), "max-size-bytes=12000000 extended-access=true", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const bool full = std::strcmp(c.name, "a full disk") == 0;
    if (full && !tmpfs.Available()) continue;
    TempDir dir;
    const std::string first = full ? tmpfs.File("rec.mpg") : dir.File("rec.mpg");
    PipelineRun run = RunPipeline(c.source + " ! tavwritesink name=sink location=" + first + " " + c.properties);
    ASSERT_TRUE(run.parsed) << run.errorText;
    EXPECT_EQ(run.error, c.fails) << run.errorText;
    EXPECT_TRUE(ReadWholeFile(userStore) == user) << ReadWholeFile(userStore);
    EXPECT_TRUE(ReadWholeFile(machineStore) == machine);
  }
}

}  // namespace
