/*
 * Computes frame lengths of MPEG audio, AC-3/E-AC-3 and ADTS streams from header bits alone, so a
 * caller can step from frame to frame without decoding. AudioFrameBytes picks the parser for a
 * codec, and AudioCodecAt tries the parsers in turn to recognise a stream. No state is kept
 * between calls. A returned length may exceed the bytes given, because only the header has to be
 * present.
 */
#include "pack/es_frames.h"

#include <initializer_list>

namespace {

// kbit/s by version (0 = MPEG-1, 1 = MPEG-2/2.5), layer (0 = I) and index.
const uint16_t kMpegBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
const uint32_t kMpegSampleRates[3] = {44100, 48000, 32000};

// 16-bit words per AC-3 frame by frame size code / 2, for 48, 44.1 and 32 kHz.
const uint16_t kAc3Words[19][3] = {
    {64, 69, 96},     {80, 87, 120},    {96, 104, 144},   {112, 121, 168},  {128, 139, 192},
    {160, 174, 240},  {192, 208, 288},  {224, 243, 336},  {256, 278, 384},  {320, 348, 480},
    {384, 417, 576},  {448, 487, 672},  {512, 557, 768},  {640, 696, 960},  {768, 835, 1152},
    {896, 975, 1344}, {1024, 1114, 1536}, {1152, 1253, 1728}, {1280, 1393, 1920},
};

}  // namespace

size_t MpegAudioFrameBytes(const uint8_t *data, size_t size) {
  if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
  const uint8_t version = (data[1] >> 3) & 0x03;  // 3 = MPEG-1, 2 = MPEG-2, 0 = 2.5
  const uint8_t layerBits = (data[1] >> 1) & 0x03;  // 3 = I, 2 = II, 1 = III
  const uint8_t bitrateIndex = data[2] >> 4;
  const uint8_t rateIndex = (data[2] >> 2) & 0x03;
  // These checks also guard the tables: layer bits of 0 would give layer index 3 and a rate index
  // of 3 would read past kMpegSampleRates. Bitrate index 0 is free format, whose length the header
  // does not tell.
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  const int layer = 3 - layerBits;  // 0 = I
  const int table = version == 3 ? 0 : 1;
  const uint32_t bitrate = kMpegBitrates[table][layer][bitrateIndex] * 1000u;
  uint32_t rate = kMpegSampleRates[rateIndex];
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  const uint32_t padding = (data[2] >> 1) & 0x01;
  if (layer == 0) return (12 * bitrate / rate + padding) * 4;
  if (layer == 2 && table == 1) return 72 * bitrate / rate + padding;
  // Layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417, or 418 with padding.
  return 144 * bitrate / rate + padding;
}

bool IsMpeg1AudioFrame(const uint8_t *data, size_t size) {
  // The length check comes first: a nonzero result proves that data[1] may be read.
  return MpegAudioFrameBytes(data, size) != 0 && ((data[1] >> 3) & 0x03) == 3;
}

size_t Ac3FrameBytes(const uint8_t *data, size_t size) {
  if (size < 6 || data[0] != 0x0B || data[1] != 0x77) return 0;
  const uint8_t bsid = data[5] >> 3;
  if (bsid > 10 && bsid <= 16) {
    // E-AC-3: the frame size in words, minus one, follows the stream type.
    const size_t words = (static_cast<size_t>(data[2] & 0x07) << 8 | data[3]) + 1;
    return words * 2;
  }
  if (bsid > 10) return 0;
  const uint8_t rate = data[4] >> 6;
  const uint8_t code = data[4] & 0x3F;
  // Codes 0 to 37 pair up on the 19 table rows; 38 would index past the last.
  if (rate == 3 || code >= 38) return 0;
  size_t words = kAc3Words[code / 2][rate];
  // At 44.1 kHz the odd code of a pair is one word longer: code 1 gives 69 + 1 words, 140 bytes.
  if (rate == 1 && (code & 1) != 0) ++words;
  return words * 2;
}

size_t AdtsFrameBytes(const uint8_t *data, size_t size) {
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF6) != 0xF0) return 0;
  const size_t length = (static_cast<size_t>(data[3] & 0x03) << 11) | (static_cast<size_t>(data[4]) << 3) | (data[5] >> 5);
  const size_t header = (data[1] & 0x01) != 0 ? 7 : 9;
  // The 13-bit length counts the header too, 9 bytes with a CRC, so a smaller value is refused.
  return length < header ? 0 : length;
}

size_t AudioFrameBytes(AudioCodec codec, const uint8_t *data, size_t size) {
  switch (codec) {
    case AudioCodec::kMpegAudio: return MpegAudioFrameBytes(data, size);
    case AudioCodec::kAc3: return Ac3FrameBytes(data, size);
    case AudioCodec::kAdts: return AdtsFrameBytes(data, size);
    case AudioCodec::kNone: break;
  }
  return 0;
}

size_t Id3TagBytes(const uint8_t *data, size_t size) {
  if (size < 10 || data[0] != 'I' || data[1] != 'D' || data[2] != '3') return 0;
  if (data[3] == 0xFF || data[4] == 0xFF || ((data[6] | data[7] | data[8] | data[9]) & 0x80) != 0) return 0;
  // Each size byte carries 7 bits: 00 00 02 01 is 257, making a tag of 267 bytes without a footer.
  const size_t body = (static_cast<size_t>(data[6]) << 21) | (static_cast<size_t>(data[7]) << 14) |
                      (static_cast<size_t>(data[8]) << 7) | data[9];
  const size_t footer = (data[5] & 0x10) != 0 ? 10 : 0;
  return 10 + body + footer;
}

AudioCodec AudioCodecAt(const uint8_t *data, size_t size, size_t at) {
  if (at >= size) return AudioCodec::kNone;
  // ADTS before MPEG audio: its sync word also reads as an MPEG-2 header of
  // the reserved layer, which MpegAudioFrameBytes refuses anyway.
  for (AudioCodec codec : {AudioCodec::kAdts, AudioCodec::kMpegAudio, AudioCodec::kAc3}) {
    const size_t first = AudioFrameBytes(codec, data + at, size - at);
    if (first == 0) continue;
    if (at + first == size) return codec;
    // A first frame running past the end proves nothing, so the next codec is tried.
    if (at + first < size && AudioFrameBytes(codec, data + at + first, size - at - first) != 0) return codec;
  }
  return AudioCodec::kNone;
}
