/*
 * Decides from the first bytes and the two sizes whether an MP4 may be written: an empty string
 * lets it pass, any other gives the reason and ends with the advice.
 */
#include "host/mp4_input.h"

#include "media/iso_boxes.h"

const char *FragmentedMp4Advice() {
  return "write it fragmented: ffmpeg -c copy -movflags frag_keyframe+empty_moov+default_base_moof -f mp4, or "
         "GStreamer mp4mux fragment-duration=1000";
}

std::string Mp4InputRefusal(const uint8_t *data, size_t size, int64_t knownSize, int64_t boundary) {
  switch (IsoLayoutOf(data, size)) {
    case IsoLayout::kFragmented:
    case IsoLayout::kNotIso: return std::string();
    case IsoLayout::kProgressive:
      // An exact fit passes: 1000 bytes with a boundary of 1000. An unknown size (-1) cannot be
      // shown to fit and is refused.
      if (knownSize >= 0 && knownSize <= boundary) return std::string();
      return std::string("a progressive MP4 (one moov that places every sample) cannot be cut into volumes that "
                         "play alone") +
             (knownSize >= 0 ? " and does not fit in one volume" : "") + "; " + FragmentedMp4Advice();
    case IsoLayout::kUndecided: break;
  }
  if (knownSize >= 0 && knownSize <= boundary) return std::string();
  return std::string("an MP4 whose first bytes show no movie header (moov) before its media data cannot be cut "
                     "into volumes that play alone; ") +
         FragmentedMp4Advice();
}
