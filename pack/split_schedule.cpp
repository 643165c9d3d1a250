/*
 * Reduces a duration limit and a requested position to one offset per write, whichever comes
 * first. WantedFrom looks at the write, Written then advances the clock by the bytes that went
 * out, and VolumeOpened starts the count again.
 */
#include "pack/split_schedule.h"

void CSplitSchedule::Reset(ClockSource source, VideoCodec video, AudioCodec audio) {
  clock.Reset(source, video, audio);
  volumeStart = -1;
  looked = false;
}

void CSplitSchedule::Request(int64_t position) {
  // A negative position becomes 0, because -1 stands for no request.
  if (requestAt < 0 || position < requestAt) requestAt = position < 0 ? 0 : position;
}

size_t CSplitSchedule::WantedFrom(const uint8_t *data, size_t size, int64_t position) {
  size_t from = kNotWanted;
  if (requestAt >= 0) {
    if (requestAt <= position) {
      from = 0;
    } else if (requestAt - position < static_cast<int64_t>(size)) {
      // With a request at 5000, a write of 2048 bytes at 4000 gives 1000; one at 2000 ends before
      // the request and gives none.
      from = static_cast<size_t>(requestAt - position);
    }
  }
  looked = Timed();
  if (!looked) return from;
  const std::vector<ClockStamp> &stamps = clock.Look(data, size, position);
  int64_t start = volumeStart;
  // Provisional start for a volume without a written stamp; volumeStart itself is set only in
  // Written, since this write may be cut short.
  if (start < 0 && !stamps.empty()) start = stamps.front().time;
  if (start < 0) return from;
  // The bytes already written have used up the duration, so the whole write qualifies.
  if (clock.Now() >= 0 && clock.Now() - start >= maxTicks) return 0;
  for (const ClockStamp &stamp : stamps) {
    if (stamp.time - start >= maxTicks) return stamp.offset < from ? stamp.offset : from;
  }
  return from;
}

void CSplitSchedule::Written(const uint8_t *data, size_t written) {
  // Each look is taken at most once, and without a timed look the clock stays where it is.
  if (!looked) return;
  looked = false;
  const int64_t first = clock.Take(data, written);
  if (volumeStart < 0 && first >= 0) volumeStart = first;
}

void CSplitSchedule::VolumeOpened(int64_t start) {
  volumeStart = -1;
  if (requestAt >= 0 && start >= requestAt) requestAt = -1;
}

int64_t CSplitSchedule::VolumeTime() const {
  return volumeStart < 0 || clock.Now() < 0 ? -1 : clock.Now() - volumeStart;
}
