// The element's tavwrite-volume-closed messages: one as each volume closes
// (when the next one opens, and for the last at the end of the stream),
// with
//   location      string  the volume's file
//   index         uint    0 for the first
//   size          uint64  its bytes on disk
//   running-time  uint64  ns: where the volume starts in the recording, the
//                         durations of the volumes before it
//   duration      uint64  ns: how long it lasts by its own time stamps
//                         (host/volume_timing.h); 0 when they do not tell
// AVI volumes get their headers when the stream ends: their messages all
// come then.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <string>

#include "host/volume_timing.h"

class CVolumeMessages {
 public:
  // Forgets the volumes told of; `family` times the next recording's.
  void Reset(TimedFamily timed);
  // Whether a volume's message waits for the end of the stream.
  bool AtTheEnd() const { return family == TimedFamily::kAvi; }
  // Volumes told of so far.
  size_t Posted() const { return posted; }
  // Posts the message of volume `index` (the next one not told of), file `file`.
  void PostClosed(GstElement *element, size_t index, const std::string &file);

 private:
  TimedFamily family = TimedFamily::kOther;
  size_t posted = 0;
  guint64 runningTime = 0;
};
