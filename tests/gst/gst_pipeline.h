// Runs a pipeline described as gst-launch-1.0 takes it, until its end of
// stream or its first error, and keeps what tavwritesink said on the bus.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

// Loads GStreamer with the plugin from the build tree; call before any test.
void InitGStreamerForTests();

struct VolumeMessage {
  std::string location;
  unsigned index = 0;
  uint64_t size = 0;  // tavwrite-volume-closed only
};

// A warning message of tavwritesink: its text and its details.
struct WarningMessage {
  std::string text;
  std::string location;
  std::string kind;
};

struct PipelineRun {
  bool parsed = false;
  bool eos = false;
  bool timedOut = false;
  // The first error.
  bool error = false;
  GQuark errorDomain = 0;
  int errorCode = 0;
  std::string errorText;
  bool hasDetails = false;
  // Error messages of tavwritesink, the first one included, up to the
  // pipeline's stop.
  int sinkErrors = 0;
  unsigned hresult = 0;
  int64_t bytesWritten = -1;
  // tavwritesink's element messages, in bus order.
  std::vector<VolumeMessage> opened;
  std::vector<VolumeMessage> closed;
  // A tavwrite-volume-closed message came after the EOS message (or was
  // still on the bus when it was taken).
  bool closedAfterEos = false;
  // tavwritesink's warning messages, in bus order.
  std::vector<WarningMessage> warnings;
  // The sink's read-only properties once the pipeline is done (the first
  // tavwritesink, named "sink" in the description).
  unsigned volumeCount = 0;
  std::string currentLocation;
};

PipelineRun RunPipeline(const std::string &description, int timeoutSeconds = 120);
