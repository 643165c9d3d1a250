// tavwritesink's recording controls in real pipelines: max-size-time, the
// split-now and split-after signals, and a tavwrite-volume-closed message as
// each volume closes, compared with the files and what ffprobe decodes of
// them. The inputs are a transport stream and a Matroska file (remuxed by
// matroskamux in the pipeline) from ffmpeg, made once: 60 s with a key
// frame every second.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gst/gst_pipeline.h"
#include "tests/testing/temp_dir.h"

namespace {

struct BusEntry {
  std::string name;  // the structure's name, or "eos"
  std::string location;
  guint index = 0;
  guint64 size = 0;
  guint64 runningTime = 0;
  guint64 duration = 0;
};

std::string Output(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

int64_t FileSize(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Byte offsets of the input's video key frames, by ffprobe.
std::vector<int64_t> KeyFramePositions(const std::string &path) {
  std::vector<int64_t> positions;
  const std::string text = Output("ffprobe -v error -select_streams v:0 -show_entries packet=pos,flags -of csv=p=0 " +
                                  path + " </dev/null");
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t comma = line.find(',');
    if (comma != std::string::npos && line.find('K', comma) != std::string::npos) {
      positions.push_back(std::stoll(line.substr(0, comma)));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return positions;
}

int64_t VideoFrames(const std::string &path) {
  const std::string text = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 " + path + " </dev/null");
  return text.empty() ? -1 : std::stoll(text);
}

class RecordingControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source = new TempDir();
    input = source->File("in.ts");
    const std::string made = Output(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset veryfast -b:v 400k -g 25 -bf 2 -c:a aac "
        "-b:a 96k -f mpegts " + input + " 2>&1");
    if (FileSize(input) <= 0) input.clear();
    // matroskamux writes B-frames of H.264 with time stamps ffmpeg finds out
    // of order: a stream without them.
    mkvInput = source->File("in.mkv");
    Output("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
           "sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset veryfast -b:v 400k -g 25 -bf 0 -c:a aac "
           "-b:a 96k -f matroska " + mkvInput + " 2>&1");
    if (FileSize(mkvInput) <= 0) mkvInput.clear();
  }
  static void TearDownTestSuite() {
    delete source;
    source = nullptr;
  }
  void SetUp() override {
    InitGStreamerForTests();
    if (input.empty()) GTEST_SKIP() << "ffmpeg could not make the input";
  }

  // Runs filesrc ! identity ! tavwritesink with the sink's `properties`;
  // `signal` (when set) is emitted on the sink from identity's handoff of
  // the first buffer at or past `signalAt` bytes, and `requestedAfter` gets
  // the bytes that went before that buffer.
  // `source` (when set) replaces filesrc: the elements in front of identity.
  std::vector<BusEntry> Run(const std::string &name, const std::string &properties, const char *signal = nullptr,
                            int64_t signalAt = 0, int64_t *requestedAfter = nullptr, const std::string &source = "") {
    const std::string front = source.empty() ? "filesrc location=" + input + " blocksize=65536" : source;
    const std::string description = front + " ! identity name=gate " +
                                    "signal-handoffs=true ! tavwritesink name=sink location=" + dir.File(name) +
                                    " " + properties;
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    EXPECT_NE(nullptr, pipeline);
    std::vector<BusEntry> entries;
    if (pipeline == nullptr) return entries;
    GstElement *gate = gst_bin_get_by_name(GST_BIN(pipeline), "gate");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    Handoff handoff{sink, signal, signalAt, 0, -1};
    g_signal_connect(gate, "handoff", G_CALLBACK(OnHandoff), &handoff);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (bool done = false; !done;) {
      GstMessage *message = gst_bus_timed_pop(bus, 120 * GST_SECOND);
      if (message == nullptr) break;
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        BusEntry entry;
        entry.name = "eos";
        entries.push_back(entry);
        done = true;
      } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        ADD_FAILURE() << "the pipeline failed";
        done = true;
      } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure *structure = gst_message_get_structure(message);
        BusEntry entry;
        entry.name = gst_structure_get_name(structure);
        if (const char *location = gst_structure_get_string(structure, "location")) entry.location = location;
        gst_structure_get_uint(structure, "index", &entry.index);
        gst_structure_get_uint64(structure, "size", &entry.size);
        gst_structure_get_uint64(structure, "running-time", &entry.runningTime);
        gst_structure_get_uint64(structure, "duration", &entry.duration);
        entries.push_back(entry);
      }
      gst_message_unref(message);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(gate);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (requestedAfter != nullptr) *requestedAfter = handoff.requestedAfter;
    return entries;
  }

  static std::vector<BusEntry> Named(const std::vector<BusEntry> &entries, const std::string &name) {
    std::vector<BusEntry> named;
    for (const BusEntry &entry : entries) {
      if (entry.name == name) named.push_back(entry);
    }
    return named;
  }

  // Where in bus order the message of `name` for volume `index` came (-1: never).
  static int OrderOf(const std::vector<BusEntry> &entries, const std::string &name, guint index) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name && (name == "eos" || entries[i].index == index)) return static_cast<int>(i);
    }
    return -1;
  }

  static TempDir *source;
  static std::string input;
  static std::string mkvInput;
  TempDir dir;

 private:
  struct Handoff {
    GstElement *sink;
    const char *signal;
    int64_t at;
    int64_t passed;
    int64_t requestedAfter;
  };
  static void OnHandoff(GstElement *, GstBuffer *buffer, gpointer data) {
    auto *handoff = static_cast<Handoff *>(data);
    if (handoff->signal != nullptr && handoff->requestedAfter < 0 && handoff->passed >= handoff->at) {
      handoff->requestedAfter = handoff->passed;
      g_signal_emit_by_name(handoff->sink, handoff->signal);
    }
    handoff->passed += static_cast<int64_t>(gst_buffer_get_size(buffer));
  }
};

TempDir *RecordingControlsTest::source = nullptr;
std::string RecordingControlsTest::input;
std::string RecordingControlsTest::mkvInput;

TEST_F(RecordingControlsTest, MaxSizeTimeCutsEveryTenSecondsAndEachVolumeIsToldOfAsItCloses) {
  const std::vector<BusEntry> entries = Run("rec.ts", "max-size-time=10000000000");
  const std::vector<BusEntry> closed = Named(entries, "tavwrite-volume-closed");
  ASSERT_EQ(6u, closed.size());
  const int eos = OrderOf(entries, "eos", 0);
  guint64 runningTime = 0;
  for (guint index = 0; index < closed.size(); ++index) {
    SCOPED_TRACE(closed[index].location);
    EXPECT_EQ(index, closed[index].index);
    EXPECT_EQ(FileSize(closed[index].location), static_cast<int64_t>(closed[index].size));
    // As it closes: before the volume after the next one opens, not all at the end.
    const int order = OrderOf(entries, "tavwrite-volume-closed", index);
    EXPECT_GT(order, OrderOf(entries, "tavwrite-volume-opened", index));
    if (index + 2 < closed.size()) {
      EXPECT_LT(order, OrderOf(entries, "tavwrite-volume-opened", index + 2));
    }
    EXPECT_LT(order, eos);
    // The duration is the volume's video frames (25 a second), as ffprobe decodes them.
    const int64_t frames = VideoFrames(closed[index].location);
    EXPECT_EQ(frames * 40000000, static_cast<int64_t>(closed[index].duration));
    if (index + 1 < closed.size()) {
      EXPECT_EQ(250, frames);
    }
    EXPECT_EQ(runningTime, closed[index].runningTime);
    runningTime += closed[index].duration;
  }
}

TEST_F(RecordingControlsTest, MaxSizeTimeCutsAMatroskaPipelineEveryTenSeconds) {
  if (mkvInput.empty()) GTEST_SKIP() << "ffmpeg could not make the Matroska input";
  const std::string remux = "matroskamux name=m filesrc location=" + mkvInput +
                            " ! matroskademux name=d d.video_0 ! queue ! h264parse ! m. d.audio_0 ! queue ! aacparse ! m. m.";
  const std::vector<BusEntry> entries = Run("rec.mkv", "max-size-time=10000000000", nullptr, 0, nullptr, remux);
  const std::vector<BusEntry> closed = Named(entries, "tavwrite-volume-closed");
  ASSERT_EQ(6u, closed.size());
  const int eos = OrderOf(entries, "eos", 0);
  guint64 runningTime = 0;
  for (guint index = 0; index < closed.size(); ++index) {
    SCOPED_TRACE(closed[index].location);
    EXPECT_EQ(index, closed[index].index);
    // Each volume gets its Cues at the end of the stream: it only grows.
    EXPECT_GT(static_cast<int64_t>(closed[index].size), 0);
    EXPECT_LE(static_cast<int64_t>(closed[index].size), FileSize(closed[index].location));
    EXPECT_LT(OrderOf(entries, "tavwrite-volume-closed", index), eos);
    // The duration is the volume's video frames (25 a second), as ffprobe decodes them.
    const int64_t frames = VideoFrames(closed[index].location);
    EXPECT_EQ(frames * 40000000, static_cast<int64_t>(closed[index].duration));
    if (index + 1 < closed.size()) {
      EXPECT_EQ(250, frames);
    }
    EXPECT_EQ(runningTime, closed[index].runningTime);
    runningTime += closed[index].duration;
  }
  EXPECT_EQ(guint64{1500} * 40000000, runningTime);
}

TEST_F(RecordingControlsTest, SplitSignalsStartTheNextVolumeAtTheKeyFrameAfterThem) {
  const std::vector<int64_t> keys = KeyFramePositions(input);
  ASSERT_GE(keys.size(), 50u);
  for (const char *signal : {"split-now", "split-after"}) {
    SCOPED_TRACE(signal);
    int64_t requestedAfter = -1;
    const std::vector<BusEntry> entries =
        Run(std::string(signal) + ".ts", "", signal, FileSize(input) / 2, &requestedAfter);
    const std::vector<BusEntry> closed = Named(entries, "tavwrite-volume-closed");
    ASSERT_EQ(2u, closed.size());
    ASSERT_GT(requestedAfter, 0);
    // The first volume ends at the first key frame's packet at or after the
    // request (other streams' packets moved in front of it aside), before
    // the next key frame.
    size_t next = 0;
    while (next < keys.size() && keys[next] < requestedAfter) ++next;
    ASSERT_LT(next + 1, keys.size());
    const int64_t cut = FileSize(closed[0].location);
    EXPECT_GE(cut, keys[next]);
    EXPECT_LT(cut, keys[next + 1]);
    EXPECT_EQ(VideoFrames(input), VideoFrames(closed[0].location) + VideoFrames(closed[1].location));
    EXPECT_EQ(closed[0].duration, closed[1].runningTime);
  }
}

}  // namespace
