/*
 * Works out the size and duration of compressed audio frames from their headers, and finds where
 * frames begin in a stream fed in pieces. The length calculation doubles as the validity test: a
 * length of 0 means the bytes are no header, and the codec guess, the duration and the scanner
 * rely on that. The scanner jumps from one header to the next by that length, carrying a partly
 * gathered header and the bytes still to skip from one piece to the next. LPCM has no header to
 * search for, so its frame starts come from arithmetic on the count of bytes fed since the last
 * reset.
 */
#include "media/audio_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Kilobits per second by bitrate index (1 to 14).
const uint16_t kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
};
// Shared by MPEG-2 and MPEG-2.5. Column 0 is a placeholder: MpegAudioLength refuses indexes 0 and
// 15 before it looks anything up.
const uint16_t kMpeg2Rates[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers II, III
};
const uint32_t kMpeg1SampleRates[3] = {44100, 48000, 32000};

// AC-3 bit rates (kbit/s) by frame size code / 2.
const uint16_t kAc3Rates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                192, 224, 256, 320, 384, 448, 512, 576, 640};
const uint32_t kAc3SampleRates[3] = {48000, 44100, 32000};

// The bytes needed to read a frame's length, not the whole header: an ADTS length ends in the
// sixth byte. 0 marks a codec without a header to search for.
size_t HeaderBytesOf(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::kMpegAudio: return 4;
    case AudioCodec::kAc3: return 6;
    case AudioCodec::kAac: return 6;
    default: return 0;
  }
}

uint8_t SyncByteOf(AudioCodec codec) { return codec == AudioCodec::kAc3 ? 0x0B : 0xFF; }

uint32_t MpegAudioLength(const uint8_t *h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const uint32_t version = (h[1] >> 3) & 3;  // 0: 2.5, 2: MPEG-2, 3: MPEG-1
  const uint32_t layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
  const uint32_t rateIndex = h[2] >> 4;
  const uint32_t srIndex = (h[2] >> 2) & 3;
  const uint32_t padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  uint32_t sampleRate = kMpeg1SampleRates[srIndex];
  if (!mpeg1) sampleRate /= version == 2 ? 2 : 4;
  const uint32_t kbps = mpeg1 ? kMpeg1Rates[3 - layer][rateIndex]
                              : kMpeg2Rates[layer == 3 ? 0 : 1][rateIndex];
  const uint32_t bps = kbps * 1000;
  if (layer == 3) return (12 * bps / sampleRate + padding) * 4;
  // These frames hold 576 samples instead of 1152, hence 72 (576 / 8) in place of 144. For
  // comparison, MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417
  // bytes, 418 with padding.
  if (layer == 1 && !mpeg1) return 72 * bps / sampleRate + padding;
  return 144 * bps / sampleRate + padding;
}

uint32_t Ac3Length(const uint8_t *h) {
  if (h[0] != 0x0B || h[1] != 0x77) return 0;
  const uint32_t bsid = h[5] >> 3;
  if (bsid > 16) return 0;
  if (bsid > 10) {
    // E-AC-3: the frame size in 16-bit words, minus one.
    const uint32_t words = ((static_cast<uint32_t>(h[2] & 7) << 8) | h[3]) + 1;
    return words < 2 ? 0 : words * 2;
  }
  const uint32_t fscod = h[4] >> 6;
  const uint32_t code = h[4] & 0x3F;
  // Codes stop at 37 because code / 2 must stay within the 19 rates (37 / 2 = 18).
  if (fscod == 3 || code > 37) return 0;
  const uint32_t sampleRate = kAc3SampleRates[fscod];
  // 1536 samples a frame, in 16-bit words; 44.1 kHz frames alternate
  // between two sizes by the code's low bit.
  uint32_t words = kAc3Rates[code / 2] * 1000 * 96 / sampleRate;
  // At 448 kbit/s, code 30 gives 975 words (1950 bytes) and code 31 gives 976 (1952 bytes).
  if (fscod == 1) words += code & 1;
  return words * 2;
}

uint32_t AdtsLength(const uint8_t *h) {
  // The mask takes in the two layer bits, which must be 0 here. MpegAudioLength refuses layer 0,
  // so no header passes as both codecs; the version and protection bits are left open.
  if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
  if (((h[2] >> 2) & 0x0F) > 12) return 0;
  // A 13-bit number spread over three bytes (2, 8 and 3 bits). It counts the header too, so a
  // value below 7 cannot be a frame.
  const uint32_t length =
      (static_cast<uint32_t>(h[3] & 3) << 11) | (static_cast<uint32_t>(h[4]) << 3) | (h[5] >> 5);
  return length < 7 ? 0 : length;
}

}  // namespace

uint32_t AudioFrameLength(AudioCodec codec, const uint8_t *header, size_t size) {
  if (size < HeaderBytesOf(codec) || HeaderBytesOf(codec) == 0) return 0;
  switch (codec) {
    case AudioCodec::kMpegAudio: return MpegAudioLength(header);
    case AudioCodec::kAc3: return Ac3Length(header);
    case AudioCodec::kAac: return AdtsLength(header);
    default: return 0;
  }
}

uint32_t AudioFrameTicks(AudioCodec codec, const uint8_t *header, size_t size) {
  // Besides refusing bad headers, this makes sure that the bytes read below are there, except
  // AAC's seventh, which is checked on its own.
  if (AudioFrameLength(codec, header, size) == 0) return 0;
  uint32_t samples = 0;
  uint32_t rate = 0;
  switch (codec) {
    case AudioCodec::kMpegAudio: {
      // Version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer: 3 I, 2 II, 1 III.
      const uint32_t version = (header[1] >> 3) & 3;
      const uint32_t layer = (header[1] >> 1) & 3;
      const uint32_t rates[3] = {44100, 48000, 32000};
      const uint32_t index = (header[2] >> 2) & 3;
      if (index == 3) return 0;
      rate = rates[index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
      samples = layer == 3 ? 384 : (layer == 1 && version != 3) ? 576 : 1152;
      break;
    }
    case AudioCodec::kAac: {
      if (size < 7) return 0;  // the frame count is in the seventh byte
      const uint32_t rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                  22050, 16000, 12000, 11025, 8000,  7350};
      const uint32_t index = (header[2] >> 2) & 0x0F;
      if (index >= 13) return 0;
      rate = rates[index];
      samples = 1024 * ((header[6] & 3) + 1u);
      break;
    }
    case AudioCodec::kAc3: {
      const uint32_t rates[3] = {48000, 44100, 32000};
      const uint32_t fscod = header[4] >> 6;
      const uint32_t bsid = header[5] >> 3;
      if (bsid <= 10) {
        if (fscod == 3) return 0;
        rate = rates[fscod];
        samples = 1536;
      } else {
        // E-AC-3: blocks of 256 samples; a reduced rate (fscod 3) has six.
        const uint32_t blocks[4] = {1, 2, 3, 6};
        if (fscod == 3) {
          const uint32_t fscod2 = (header[4] >> 4) & 3;
          if (fscod2 == 3) return 0;
          rate = rates[fscod2] / 2;
          samples = 256 * 6;
        } else {
          rate = rates[fscod];
          samples = 256 * blocks[(header[4] >> 4) & 3];
        }
      }
      break;
    }
    default: return 0;
  }
  // The fraction is dropped: 1024 samples at 44100 Hz give 2089 ticks, not 2089.8, so a sum over
  // many frames falls slightly short.
  return static_cast<uint32_t>(uint64_t{samples} * 90000 / rate);
}

// Bytes in 1/600 second (150 ticks of 90 kHz). The top two bits choose the sample size, the next
// two the rate, and the low three hold the channels minus one: 48 kHz, 16-bit stereo gives 80 * 2
// * 16 / 8 = 320. Reserved sizes and rates give 0.
uint32_t DvdLpcmFrameBytes(uint8_t format) {
  const uint32_t bits[4] = {16, 20, 24, 0};
  const uint32_t rates[4] = {48000, 96000, 0, 0};
  const uint32_t bitsPerSample = bits[format >> 6];
  const uint32_t rate = rates[(format >> 4) & 3];
  const uint32_t channels = (format & 7) + 1u;
  if (bitsPerSample == 0 || rate == 0) return 0;
  return rate / 600 * channels * bitsPerSample / 8;
}

AudioCodec GuessAudioCodec(const uint8_t *data, size_t size) {
  const AudioCodec order[] = {AudioCodec::kAc3, AudioCodec::kAac, AudioCodec::kMpegAudio};
  for (size_t i = 0; i + kAudioHeaderBytes <= size; ++i) {
    for (AudioCodec codec : order) {
      const uint32_t length = AudioFrameLength(codec, data + i, size - i);
      if (length == 0) continue;
      // A second header behind the first confirms it, where the bytes reach.
      const size_t next = i + length;
      // A frame whose successor lies past the buffer is accepted on its first header alone, so a
      // short buffer gives a weaker guess.
      if (next + kAudioHeaderBytes > size || AudioFrameLength(codec, data + next, size - next) != 0) {
        return codec;
      }
    }
  }
  return AudioCodec::kUnknown;
}

// Must run before a new stream is scanned, since offsets count from here. `frameBytes` matters for
// LPCM alone; with 0 there, Scan counts bytes but reports no starts.
void CAudioFrames::Reset(AudioCodec newCodec, uint32_t frameBytes) {
  codec = newCodec;
  lpcmFrameBytes = frameBytes;
  fed = 0;
  skip = 0;
  headerHave = 0;
  headerOffset = 0;
  inStep = false;
  candidate = false;
  candidateOffset = 0;
}

// Appends frame offsets in ascending order; `starts` must not be null. An offset may lie in an
// earlier piece, when a header was split or a first frame was waiting for confirmation.
void CAudioFrames::Scan(const uint8_t *data, size_t size, std::vector<uint64_t> *starts) {
  if (codec == AudioCodec::kLpcm) {
    if (lpcmFrameBytes != 0) {
      // Rounds up to the next frame boundary: with 500 bytes fed and frames of 320, the next start
      // is 640. A boundary exactly at `fed` belongs to this piece.
      uint64_t next = (fed + lpcmFrameBytes - 1) / lpcmFrameBytes * lpcmFrameBytes;
      for (; next < fed + size; next += lpcmFrameBytes) starts->push_back(next);
    }
    fed += size;
    return;
  }
  const size_t wanted = HeaderBytesOf(codec);
  if (wanted == 0) {
    fed += size;
    return;
  }
  const uint8_t sync = SyncByteOf(codec);
  size_t i = 0;
  while (i < size) {
    // The frame body is passed over unread, so sync bytes inside it cannot mislead the search.
    // What is left of `skip` carries into the next piece.
    if (skip != 0) {
      const size_t step = static_cast<size_t>(std::min<uint64_t>(skip, size - i));
      skip -= step;
      i += step;
      continue;
    }
    if (headerHave == 0) {
      if (data[i] != sync) {
        // Out of step, or searching: look for the next sync byte.
        inStep = false;
        candidate = false;
        const void *at = std::memchr(data + i, sync, size - i);
        i = at == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t *>(at) - data);
        continue;
      }
      headerOffset = fed + i;
    }
    header[headerHave++] = data[i++];
    // OnHeader leaves fewer than `wanted` bytes gathered, which keeps the next write within the
    // header buffer.
    if (headerHave == wanted) OnHeader(starts);
  }
  fed += size;
}

void CAudioFrames::OnHeader(std::vector<uint64_t> *starts) {
  const size_t wanted = HeaderBytesOf(codec);
  const uint8_t sync = SyncByteOf(codec);
  for (;;) {
    const uint32_t length = AudioFrameLength(codec, header, headerHave);
    // A length shorter than the header bytes already taken (an E-AC-3 size of 4, say) counts as no
    // header; otherwise the subtraction for `skip` would wrap around.
    if (length >= wanted) {
      if (inStep) {
        starts->push_back(headerOffset);
      } else if (candidate) {
        // The first frame is held back until a second header stands exactly at its end, then both
        // are reported. A stream that ends after a single frame therefore reports none.
        starts->push_back(candidateOffset);
        starts->push_back(headerOffset);
        inStep = true;
      } else {
        candidate = true;
        candidateOffset = headerOffset;
      }
      skip = length - headerHave;
      headerHave = 0;
      return;
    }
    // Not a header: out of step; search on from the byte after its first.
    inStep = false;
    candidate = false;
    // The bytes gathered may hold the real sync byte, so they are searched before being dropped.
    // With AC-3 bytes 0B 0B 77, the first 0B goes, the rest move down by one, and Scan fetches the
    // missing last byte.
    size_t next = 1;
    while (next < headerHave && header[next] != sync) ++next;
    std::memmove(header, header + next, headerHave - next);
    headerHave -= next;
    headerOffset += next;
    if (headerHave < wanted) return;
  }
}
