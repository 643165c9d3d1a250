/*
 * Recognizes the start of an audio stream by sizing a leading ID3v2 tag and probing for a codec
 * whose frames chain, using AudioFrameLength as the test for a frame.
 */
#include "media/es_frames.h"

#include <initializer_list>

size_t Id3TagBytes(const uint8_t *data, size_t size) {
  if (size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
  if (data[3] == 0xFF || data[4] == 0xFF || ((data[6] | data[7] | data[8] | data[9]) & 0x80) != 0) return 0;
  // Each size byte carries seven bits: 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the tag takes 267
  // bytes without a footer.
  const size_t body = (static_cast<size_t>(data[6]) << 21) | (static_cast<size_t>(data[7]) << 14) |
                      (static_cast<size_t>(data[8]) << 7) | data[9];
  const size_t footer = (data[5] & 0x10) != 0 ? 10 : 0;
  return 10 + body + footer;
}

AudioCodec AudioCodecAt(const uint8_t *data, size_t size, size_t at) {
  if (at >= size) return AudioCodec::kUnknown;
  for (AudioCodec codec : {AudioCodec::kAac, AudioCodec::kMpegAudio, AudioCodec::kAc3}) {
    const size_t first = AudioFrameLength(codec, data + at, size - at);
    if (first == 0) continue;
    if (at + first == size) return codec;
    if (at + first < size && AudioFrameLength(codec, data + at + first, size - at - first) != 0) return codec;
  }
  return AudioCodec::kUnknown;
}

bool IsMpeg1AudioFrame(const uint8_t *data, size_t size) {
  // The length test comes first, so data[1] is read only once a frame header was accepted.
  return AudioFrameLength(AudioCodec::kMpegAudio, data, size) != 0 && ((data[1] >> 3) & 0x03) == 3;
}
