// The start of an audio elementary stream: the ID3v2 tag that may lead an
// MP3 file, and the codec whose frames follow each other from a given
// offset (frame lengths from the shared audio frame helper).
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/audio_frame.h"

// The length of an ID3v2 tag at `data` (its footer included), 0 when there is none.
size_t Id3TagBytes(const uint8_t *data, size_t size);

// The codec whose frames follow each other from `at` (MPEG audio, AC-3 or
// ADTS): two frames in a row, or one that ends exactly at the end of the
// bytes. kUnknown for anything else.
AudioCodec AudioCodecAt(const uint8_t *data, size_t size, size_t at);

// An MPEG-1 audio frame header (as against MPEG-2 or 2.5 low sample rates).
bool IsMpeg1AudioFrame(const uint8_t *data, size_t size);
