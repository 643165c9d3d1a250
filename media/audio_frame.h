// Frame starts of audio elementary streams: MPEG audio (layers I to III),
// AC-3 (and E-AC-3), AAC in ADTS, and DVD LPCM.
//
// The scanner is fed the stream piece by piece (the payloads of consecutive
// packets); a frame header split across pieces is carried in a few bytes of
// state. Offsets count the bytes fed since the last Reset. A sync word found
// while searching counts only when the frame it announces is followed by
// another valid header, so bytes inside a frame that look like a sync are
// not taken for one; once in step the scanner steps from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class AudioCodec { kUnknown, kMpegAudio, kAc3, kAac, kLpcm };

// The codec of an audio stream from its first bytes: a sync word and a
// header that parses. kUnknown when the bytes do not tell.
AudioCodec GuessAudioCodec(const uint8_t *data, size_t size);

// The length of the frame whose header is at `header` (`size` bytes
// available), 0 when the bytes are not a valid header of `codec` (or too
// few). The header sizes needed: kAudioHeaderBytes.
uint32_t AudioFrameLength(AudioCodec codec, const uint8_t *header, size_t size);
constexpr size_t kAudioHeaderBytes = 7;

// How long the frame whose header is at `header` plays, in 90 kHz clock
// ticks (its samples over its sampling rate); 0 when the header is not a
// valid one of `codec` or the codec has no such header (LPCM).
uint32_t AudioFrameTicks(AudioCodec codec, const uint8_t *header, size_t size);

// The bytes of one DVD LPCM frame (1/600 s) from the third byte of its
// private stream header (bits per sample, sample rate, channels); 0 for a
// combination DVD does not use.
uint32_t DvdLpcmFrameBytes(uint8_t format);

class CAudioFrames {
 public:
  explicit CAudioFrames(AudioCodec codec = AudioCodec::kUnknown, uint32_t lpcmFrameBytes = 0) {
    Reset(codec, lpcmFrameBytes);
  }

  // Forgets everything fed so far. LPCM has no sync word: its frames are
  // counted off in steps of `lpcmFrameBytes` from the first byte fed.
  void Reset(AudioCodec codec, uint32_t lpcmFrameBytes = 0);
  AudioCodec Codec() const { return codec; }

  // Scans the next `size` bytes; appends the offset of every frame start
  // confirmed in them, in stream order (a start may lie in an earlier piece).
  void Scan(const uint8_t *data, size_t size, std::vector<uint64_t> *starts);

  uint64_t Fed() const { return fed; }

 private:
  void OnHeader(std::vector<uint64_t> *starts);

  AudioCodec codec = AudioCodec::kUnknown;
  uint32_t lpcmFrameBytes = 0;
  uint64_t fed = 0;
  // Bytes of the current frame still to pass before the next header.
  uint64_t skip = 0;
  // The header being gathered and where it begins.
  uint8_t header[kAudioHeaderBytes] = {};
  size_t headerHave = 0;
  uint64_t headerOffset = 0;
  // In step: the last header confirmed the one before. Otherwise a
  // candidate header waits for the next one to confirm it.
  bool inStep = false;
  bool candidate = false;
  uint64_t candidateOffset = 0;
};
