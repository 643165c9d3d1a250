// How long one frame of an elementary stream lasts, from the stream's own
// headers, in 90 kHz ticks: video from an MPEG-1/2 sequence header or an
// H.264 or HEVC parameter set's timing, audio from a frame header. Each
// function reads only inside the buffer it is given and answers 0 when the
// bytes do not tell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/access_unit.h"
#include "media/audio_frame.h"

constexpr int64_t kClockTicksPerSecond = 90000;

// The frame duration a video elementary stream announces in `data`: the
// first MPEG sequence header's frame rate code, the first H.264 SPS whose
// VUI carries timing, or the first HEVC SPS whose VUI does (else the first
// HEVC VPS with timing). 0 when none in the bytes tells.
int64_t VideoFrameTicks(VideoCodec codec, const uint8_t *data, size_t size);

// The duration raw video streams are read with when they announce none (25
// frames per second, as players assume).
constexpr int64_t kDefaultVideoFrameTicks = kClockTicksPerSecond / 25;
