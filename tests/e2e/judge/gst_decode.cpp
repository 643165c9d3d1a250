// tavgstdecode: one file decoded by GStreamer alone, as a player would open
// it: filesrc ! decodebin, every decoded stream into a fakesink.
//
//   tavgstdecode FILE [PROGRAM]
//       PROGRAM: the program number a transport stream demuxer reads (it
//       reads the first program otherwise). Prints one line, key=value:
//         gst_exit        0 at the end of the stream, 1 after an error
//         gst_error_lines the pipeline's error messages, GStreamer's ERROR
//                         log lines and GLib's CRITICAL lines
//         gst_warning_lines
//                         GStreamer's WARNING log lines (a demuxer that
//                         finds no time stamp to start from, say)
//         gst_video_frames, gst_audio_frames
//                         decoded buffers over all streams of each kind
//       Every counted line also goes to standard error. Exits with gst_exit;
//       a demuxer that aborts ends the process itself (the caller sees the
//       signal).
#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<unsigned> errorLines{0};
std::atomic<unsigned> warningLines{0};
std::atomic<unsigned long> videoFrames{0};
std::atomic<unsigned long> audioFrames{0};

void CountLogLine(GstDebugCategory *category, GstDebugLevel level, const gchar *file, const gchar *function,
                  gint line, GObject *object, GstDebugMessage *message, gpointer) {
  (void)object;
  if (level != GST_LEVEL_ERROR && level != GST_LEVEL_WARNING) return;
  ++(level == GST_LEVEL_ERROR ? errorLines : warningLines);
  std::fprintf(stderr, "%s %s %s:%d:%s: %s\n", level == GST_LEVEL_ERROR ? "ERROR" : "WARNING",
               gst_debug_category_get_name(category), file, line, function, gst_debug_message_get(message));
}

void CountCritical(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) != 0) {
    ++errorLines;
    std::fprintf(stderr, "CRITICAL %s: %s\n", domain != nullptr ? domain : "", message);
  }
}

GstPadProbeReturn CountBuffer(GstPad *, GstPadProbeInfo *info, gpointer counter) {
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    ++*static_cast<std::atomic<unsigned long> *>(counter);
  }
  return GST_PAD_PROBE_OK;
}

// The program a transport stream demuxer reads, once decodebin makes one.
void OnElementAdded(GstBin *, GstBin *, GstElement *element, gpointer program) {
  GstElementFactory *factory = gst_element_get_factory(element);
  if (factory != nullptr && std::strcmp(GST_OBJECT_NAME(factory), "tsdemux") == 0) {
    g_object_set(element, "program-number", GPOINTER_TO_INT(program), nullptr);
  }
}

// Each decoded stream of decodebin: counted by kind, then dropped.
void OnPadAdded(GstElement *, GstPad *pad, gpointer pipelinePointer) {
  GstElement *pipeline = static_cast<GstElement *>(pipelinePointer);
  GstCaps *caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const char *name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  std::atomic<unsigned long> *counter = nullptr;
  if (std::strncmp(name, "video/", 6) == 0) counter = &videoFrames;
  if (std::strncmp(name, "audio/", 6) == 0) counter = &audioFrames;
  gst_caps_unref(caps);
  GstElement *sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add(GST_BIN(pipeline), sink);
  gst_element_sync_state_with_parent(sink);
  GstPad *sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_link(pad, sinkPad);
  gst_object_unref(sinkPad);
  if (counter != nullptr) gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, counter, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tavgstdecode FILE [PROGRAM]\n");
    return 2;
  }
  gst_init(nullptr, nullptr);
  gst_debug_remove_log_function(gst_debug_log_default);
  gst_debug_add_log_function(CountLogLine, nullptr, nullptr);
  if (gst_debug_get_default_threshold() < GST_LEVEL_WARNING) gst_debug_set_default_threshold(GST_LEVEL_WARNING);
  g_log_set_default_handler(CountCritical, nullptr);

  GstElement *pipeline = gst_pipeline_new("decode");
  GstElement *source = gst_element_factory_make("filesrc", nullptr);
  GstElement *decode = gst_element_factory_make("decodebin", nullptr);
  if (pipeline == nullptr || source == nullptr || decode == nullptr) {
    std::fprintf(stderr, "tavgstdecode: filesrc or decodebin missing\n");
    return 2;
  }
  g_object_set(source, "location", argv[1], nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, decode, nullptr);
  gst_element_link(source, decode);
  g_signal_connect(decode, "pad-added", G_CALLBACK(OnPadAdded), pipeline);
  if (argc == 3) {
    g_signal_connect(decode, "deep-element-added", G_CALLBACK(OnElementAdded), GINT_TO_POINTER(std::atoi(argv[2])));
  }

  int status = 0;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) status = 1;
  GstBus *bus = gst_element_get_bus(pipeline);
  while (status == 0) {
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) break;
    const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!eos) {
      GError *error = nullptr;
      gchar *debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      ++errorLines;
      std::fprintf(stderr, "ERROR message from %s: %s (%s)\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                   error->message, debug != nullptr ? debug : "");
      g_clear_error(&error);
      g_free(debug);
      status = 1;
    }
    gst_message_unref(message);
    if (eos) break;
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  std::printf("gst_exit=%d gst_error_lines=%u gst_warning_lines=%u gst_video_frames=%lu gst_audio_frames=%lu\n",
              status, errorLines.load(), warningLines.load(), videoFrames.load(), audioFrames.load());
  return status;
}
