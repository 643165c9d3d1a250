/*
 * Measures each finished volume on disk and posts its size, start and length as an element
 * message, carrying a running total from one volume to the next, so volumes must be reported once
 * each and in order.
 */
#include "gst/volume_messages.h"

#include <sys/stat.h>

void CVolumeMessages::Reset(TimedFamily timed) {
  family = timed;
  posted = 0;
  runningTime = 0;
}

void CVolumeMessages::PostClosed(GstElement *element, size_t index, const std::string &file) {
  struct stat info;
  // A file that cannot be examined is still reported, with size 0.
  const guint64 size = stat(file.c_str(), &info) == 0 ? static_cast<guint64>(info.st_size) : 0;
  const VolumeTiming timing = TimeVolume(file, family);
  // 90 kHz ticks to nanoseconds.
  const guint64 duration = timing.known ? static_cast<guint64>(timing.duration) * 100000 / 9 : 0;
  GstStructure *structure = gst_structure_new(
      "tavwrite-volume-closed", "location", G_TYPE_STRING, file.c_str(), "index", G_TYPE_UINT,
      static_cast<guint>(index), "size", G_TYPE_UINT64, size, "running-time", G_TYPE_UINT64, runningTime, "duration",
      G_TYPE_UINT64, duration, nullptr);
  // Added only after the message took the old total, so volumes of 2 s and 3 s report running
  // times 0 and 2 s; an unknown duration adds nothing.
  runningTime += duration;
  // The sink's loops take their next index from this count, so it must advance for them to end.
  posted = index + 1;
  gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), structure));
}
