/*
 * Follows the media time of a stream as its bytes are delivered, with a clock source picked from
 * the format. An elementary video stream has its source picked by the first Feed instead, and that
 * guess is made once.
 */
#include "cli/media_progress.h"

#include "host/volume_timing.h"

CMediaProgress::CMediaProgress(DWORD format) : code(format) {
  switch (TimedFamilyOf(format)) {
    case TimedFamily::kProgram: clock.Reset(ClockSource::kPackScr); break;
    case TimedFamily::kTransport: clock.Reset(ClockSource::kTransportPcr); break;
    case TimedFamily::kMatroska: clock.Reset(ClockSource::kMatroskaBlocks); break;
    case TimedFamily::kMp4: clock.Reset(ClockSource::kIsoFragments); break;
    case TimedFamily::kVideo: return;  // the codec shows in the first bytes
    case TimedFamily::kAvi: aviFamily = true; break;
    case TimedFamily::kOther: break;
  }
  chosen = true;
}

void CMediaProgress::Feed(const uint8_t *data, size_t size) {
  if (!chosen) {
    chosen = true;
    const VideoCodec video = GuessVideoCodec(data, size);
    if (video != VideoCodec::kUnknown) clock.Reset(ClockSource::kVideoFrames, video);
  }
  if (clock.Source() == ClockSource::kNone) return;
  clock.Look(data, size, delivered);
  clock.Take(data, size);
  // Counted after the clock has seen the chunk, so Look gets the offset of the chunk's first byte.
  delivered += static_cast<int64_t>(size);
}

int64_t CMediaProgress::VolumeTime() const {
  if (Now() < 0) return -1;
  // A volume opened before any time was known has start -1 and counts from 0.
  return Now() - (volumeStart < 0 ? 0 : volumeStart);
}
