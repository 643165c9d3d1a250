// Frames of the audio elementary streams: MPEG audio (layers I to III, MPEG-1,
// MPEG-2 and 2.5), Dolby AC-3 (and E-AC-3) and AAC in ADTS, and the ID3v2
// tag that may lead an MP3 file. Each function reads the header at `data`
// and answers the frame's length in bytes, 0 when the bytes there are no
// frame header (or fewer than a header's bytes are given).
#pragma once

#include <cstddef>
#include <cstdint>

enum class AudioCodec { kNone, kMpegAudio, kAc3, kAdts };

size_t MpegAudioFrameBytes(const uint8_t *data, size_t size);
size_t Ac3FrameBytes(const uint8_t *data, size_t size);
size_t AdtsFrameBytes(const uint8_t *data, size_t size);
size_t AudioFrameBytes(AudioCodec codec, const uint8_t *data, size_t size);

// MPEG-1 frames (as against MPEG-2 or 2.5 low sample rate ones).
bool IsMpeg1AudioFrame(const uint8_t *data, size_t size);

// The length of an ID3v2 tag at `data` (its footer included), 0 when there is none.
size_t Id3TagBytes(const uint8_t *data, size_t size);

// The codec whose frames follow each other from `at`: two frames in a row,
// or one that ends exactly at the end of the bytes.
AudioCodec AudioCodecAt(const uint8_t *data, size_t size, size_t at);
