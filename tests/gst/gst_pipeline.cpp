/*
 * Builds a pipeline from launch text, plays it and turns its bus messages into a PipelineRun. The
 * loop in RunPipeline ends at the end of stream, at an error from any element or at the deadline,
 * and until then it collects the sink's volume messages and warnings. After the stop it reads the
 * sink's properties, then drops its references. Failures are returned in the record rather than
 * asserted, so the calling test decides what it expected.
 */
#include "tests/gst/gst_pipeline.h"

#include <cstdlib>
#include <cstring>

#include "tests/testing/isolated_registry.h"

// The variables have to be set before gst_init, which reads them while it loads plugins. The
// plugin path replaces any value already there, while a GST_REGISTRY from the environment is kept.
// Later calls return at once.
void InitGStreamerForTests() {
  static bool done = false;
  if (done) return;
  done = true;
  UseIsolatedRegistry();
  setenv("GST_PLUGIN_PATH", TAV_GST_PLUGIN_DIR, 1);
  setenv("GST_REGISTRY", TAV_GST_REGISTRY, 0);
  gst_init(nullptr, nullptr);
}

namespace {

// Compares the type's name, not the element's, so the sink is recognised whatever the description
// calls it.
bool FromTavwriteSink(GstMessage *message) {
  return GST_MESSAGE_SRC(message) != nullptr &&
         std::strcmp(G_OBJECT_TYPE_NAME(GST_MESSAGE_SRC(message)), "TavWriteSink") == 0;
}

// A field that is absent or of another type keeps its default, so a message without a size reads
// as 0.
VolumeMessage ReadVolume(const GstStructure *structure) {
  VolumeMessage volume;
  const char *location = gst_structure_get_string(structure, "location");
  if (location != nullptr) volume.location = location;
  guint index = 0;
  if (gst_structure_get_uint(structure, "index", &index)) volume.index = index;
  guint64 size = 0;
  if (gst_structure_get_uint64(structure, "size", &size)) volume.size = size;
  return volume;
}

}  // namespace

PipelineRun RunPipeline(const std::string &description, int timeoutSeconds) {
  InitGStreamerForTests();
  PipelineRun run;
  GError *parseError = nullptr;
  GstElement *pipeline = gst_parse_launch(description.c_str(), &parseError);
  // The parser can return a pipeline together with an error. That counts as a failed parse too, so
  // the pipeline has to be released here; parsed stays false.
  if (pipeline == nullptr || parseError != nullptr) {
    if (parseError != nullptr) {
      run.errorText = parseError->message;
      g_error_free(parseError);
    }
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return run;
  }
  run.parsed = true;
  GstBus *bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // One deadline covers the whole run, not each message: with 120 seconds allowed and 50 gone, the
  // next wait lasts 70 at most.
  const GstClockTime deadline = gst_util_get_timestamp() + static_cast<GstClockTime>(timeoutSeconds) * GST_SECOND;
  bool done = false;
  while (!done) {
    GstClockTime now = gst_util_get_timestamp();
    if (now >= deadline) {
      run.timedOut = true;
      break;
    }
    GstMessage *message = gst_bus_timed_pop(bus, deadline - now);
    // The wait ran out; the test at the top of the loop then ends the run. That test also keeps
    // the unsigned subtraction above from wrapping.
    if (message == nullptr) continue;
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        run.eos = true;
        done = true;
        // Anything the sink posted after it.
        while (GstMessage *late = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
          // A late message only sets the flag; it isn't added to closed.
          if (gst_structure_has_name(gst_message_get_structure(late), "tavwrite-volume-closed")) {
            run.closedAfterEos = true;
          }
          gst_message_unref(late);
        }
        break;
      case GST_MESSAGE_ERROR: {
        if (FromTavwriteSink(message)) ++run.sinkErrors;
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (!run.error) {
          run.error = true;
          run.errorDomain = error->domain;
          run.errorCode = error->code;
          run.errorText = error->message;
          const GstStructure *details = nullptr;
          // The details belong to the message, so they are read before it is released and not
          // freed here.
          gst_message_parse_error_details(message, &details);
          if (details != nullptr) {
            // hasDetails means that an hresult was found, not merely that a details structure
            // came. Without a byte count, bytesWritten stays -1.
            run.hasDetails = gst_structure_get_uint(details, "hresult", &run.hresult);
            gint64 written = -1;
            if (gst_structure_get_int64(details, "bytes-written", &written)) run.bytesWritten = written;
          }
        }
        g_error_free(error);
        done = true;
        break;
      }
      case GST_MESSAGE_WARNING: {
        // This leaves the switch, not the loop, so the message is still released below.
        if (!FromTavwriteSink(message)) break;
        GError *error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        WarningMessage warning;
        warning.text = error != nullptr ? error->message : "";
        if (error != nullptr) g_error_free(error);
        const GstStructure *details = nullptr;
        gst_message_parse_warning_details(message, &details);
        if (details != nullptr) {
          if (const gchar *location = gst_structure_get_string(details, "location")) warning.location = location;
          if (const gchar *kind = gst_structure_get_string(details, "kind")) warning.kind = kind;
        }
        run.warnings.push_back(warning);
        break;
      }
      case GST_MESSAGE_ELEMENT: {
        const GstStructure *structure = gst_message_get_structure(message);
        if (gst_structure_has_name(structure, "tavwrite-volume-opened")) run.opened.push_back(ReadVolume(structure));
        if (gst_structure_has_name(structure, "tavwrite-volume-closed")) run.closed.push_back(ReadVolume(structure));
        break;
      }
      default:
        break;
    }
    gst_message_unref(message);
  }
  // An element must be back in the null state before its last reference goes, so this precedes the
  // releases below.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  while (GstMessage *late = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    if (FromTavwriteSink(late)) ++run.sinkErrors;
    gst_message_unref(late);
  }
  GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  // Without an element named "sink" the count stays 0 and the location empty.
  if (sink != nullptr) {
    guint count = 0;
    gchar *current = nullptr;
    g_object_get(sink, "volume-count", &count, "current-location", &current, nullptr);
    run.volumeCount = count;
    if (current != nullptr) run.currentLocation = current;
    // g_object_get hands out a copy of the string; g_free accepts null.
    g_free(current);
    gst_object_unref(sink);
  }
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return run;
}
