// A time a container stream tells at one of its bytes, as the container
// clocks (media/ebml_clock.h, media/iso_clock.h) find it.
#pragma once

#include <cstdint>

struct StreamStamp {
  uint64_t at = 0;    // stream offset of the first byte it belongs to
  int64_t ticks = 0;  // the time there, 90 kHz ticks on the stream's own clock
  int64_t span = 0;   // how long what begins there lasts (0 when not told)
};
