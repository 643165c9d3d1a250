// Access units and audio frames of elementary streams: hand-built streams
// fed whole, a byte at a time and in two pieces cut at every offset (so every
// start code and header is split across pieces once). Streams made by ffmpeg
// are counted in access_unit_real_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes &to, std::initializer_list<uint8_t> bytes) { to.insert(to.end(), bytes); }

struct Unit {
  uint64_t offset;
  bool randomAccess;
  bool operator==(const Unit &) const = default;
};

std::vector<Unit> Units(const std::vector<AccessUnitStart> &found) {
  std::vector<Unit> units;
  for (const AccessUnitStart &s : found) units.push_back({s.offset, s.randomAccess});
  return units;
}

// Feeds `stream` in pieces cut at `cuts` and answers the units found.
std::vector<Unit> ScanVideo(VideoCodec codec, const Bytes &stream, const std::vector<size_t> &cuts,
                            Bytes *sets = nullptr) {
  CVideoAccessUnits scanner(codec);
  std::vector<AccessUnitStart> found;
  size_t from = 0;
  for (size_t cut : cuts) {
    scanner.Scan(stream.data() + from, cut - from, &found);
    from = cut;
  }
  scanner.Scan(stream.data() + from, stream.size() - from, &found);
  if (sets != nullptr) *sets = scanner.ParameterSets();
  return Units(found);
}

// Every way of feeding the stream gives the same units: whole, a byte at a
// time, and two pieces cut at every offset.
void ExpectUnitsAnyPieces(VideoCodec codec, const Bytes &stream, const std::vector<Unit> &expected) {
  EXPECT_EQ(expected, ScanVideo(codec, stream, {}));
  std::vector<size_t> bytewise;
  for (size_t i = 1; i < stream.size(); ++i) bytewise.push_back(i);
  EXPECT_EQ(expected, ScanVideo(codec, stream, bytewise)) << "a byte at a time";
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    ASSERT_EQ(expected, ScanVideo(codec, stream, {cut})) << "cut at " << cut;
  }
}

// MPEG-2: sequence header, GOP, I; P; B; then a GOP without a sequence
// header before an I; then a P-picture behind a GOP header (not a random
// access point).
TEST(VideoAccessUnits, MpegVideoUnitsOpenAtTheirFirstHeader) {
  Bytes s;
  Append(s, {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18});  // 0
  Append(s, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
  Append(s, {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});  // I (type 1)
  Append(s, {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x78});
  const uint64_t p = s.size();
  Append(s, {0, 0, 1, 0x00, 0x00, 0x50, 0xFF, 0xF8});  // P (type 2)
  Append(s, {0, 0, 1, 0x01, 0x9A, 0xBC});
  const uint64_t b = s.size();
  Append(s, {0, 0, 1, 0x00, 0x00, 0x58, 0xFF, 0xF8});  // B (type 3)
  Append(s, {0, 0, 1, 0x01, 0xDE, 0xF0, 0x11});
  const uint64_t gop = s.size();
  Append(s, {0, 0, 1, 0xB8, 0x00, 0x10, 0x00, 0x00});
  Append(s, {0, 0, 1, 0x00, 0x00, 0x08, 0xFF, 0xF8});  // I
  Append(s, {0, 0, 1, 0x01, 0x22, 0x33});
  const uint64_t gopP = s.size();
  Append(s, {0, 0, 1, 0xB8, 0x00, 0x18, 0x00, 0x00});
  Append(s, {0, 0, 1, 0x00, 0x00, 0x10, 0xFF, 0xF8});  // P
  Append(s, {0, 0, 1, 0x01, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
  ExpectUnitsAnyPieces(VideoCodec::kMpegVideo, s,
                       {{0, true}, {p, false}, {b, false}, {gop, true}, {gopP, false}});
}

// H.264 NAL headers: first_mb_in_slice 0 and the slice type as Exp-Golomb
// numbers in the byte after the NAL header.
constexpr uint8_t kFirstSliceI = 0x88;   // ue 0, ue 7 (I): 1 0001000
constexpr uint8_t kFirstSliceP = 0x9A;   // ue 0, ue 5 (P): 1 00110 1.
constexpr uint8_t kLaterSlice = 0x40;    // ue 1: a later slice of the picture

Bytes H264Sps(uint8_t tail) { return {0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, tail, 0x40, 0x50}; }
Bytes H264Pps() { return {0, 0, 1, 0x68, 0xCE, 0x38, 0x80}; }

TEST(VideoAccessUnits, H264RandomAccessIsIdrOrRecoveryPointBeforeIntraSlice) {
  Bytes s;
  Append(s, {0, 0, 0, 1, 0x09, 0x10});  // AUD opens the first unit at offset 1
  Bytes sps = H264Sps(0xDA), pps = H264Pps();
  s.insert(s.end(), sps.begin(), sps.end());
  s.insert(s.end(), pps.begin(), pps.end());
  Append(s, {0, 0, 1, 0x65, kFirstSliceI, 0x11, 0x22, 0x33});
  Append(s, {0, 0, 1, 0x65, kLaterSlice, 0x44, 0x55});
  const uint64_t p = s.size();
  Append(s, {0, 0, 1, 0x41, kFirstSliceP, 0x66, 0x77, 0x00, 0x00, 0x03, 0x01});
  const uint64_t recovery = s.size();
  Append(s, {0, 0, 1, 0x09, 0x30});
  Append(s, {0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80});  // SEI: recovery point
  Append(s, {0, 0, 1, 0x41, kFirstSliceI, 0x12, 0x34});
  const uint64_t plainI = s.size();
  Append(s, {0, 0, 1, 0x41, kFirstSliceI, 0x56, 0x78, 0x9A, 0xBC});
  const uint64_t seiOther = s.size();
  Append(s, {0, 0, 1, 0x06, 0x05, 0x10, 0x80});  // SEI: user data, not recovery
  Append(s, {0, 0, 1, 0x41, kFirstSliceI, 0x13, 0x57, 0x9B, 0xDF});
  ExpectUnitsAnyPieces(VideoCodec::kH264, s,
                       {{1, true}, {p, false}, {recovery, true}, {plainI, false}, {seiOther, false}});
}

// A recovery point SEI makes any picture a random access point, wherever
// it stands among the SEI's messages (their sizes count the payload without
// emulation prevention bytes); its frame count is told. Only an IDR is a
// refresh.
TEST(VideoAccessUnits, H264RecoveryPointAmongTheSeiMessages) {
  struct Case {
    const char *name;
    Bytes sei;  // the SEI NAL's bytes after its header
    uint8_t sliceNal;
    bool randomAccess;
    uint32_t recoveryFrames;
    bool refresh;
  };
  const Case cases[] = {
      {"the first message, count 0, before a P-slice", {0x06, 0x01, 0x80, 0x80}, 0x41, true, 0, false},
      {"the first message, count 49", {0x06, 0x02, 0x06, 0x40, 0x80}, 0x41, true, 49, false},
      {"behind a buffering period", {0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x06, 0x02, 0x06, 0x40, 0x80}, 0x41, true, 49,
       false},
      {"behind a picture timing with an emulation prevention byte",
       {0x01, 0x03, 0x00, 0x00, 0x03, 0x02, 0x06, 0x02, 0x06, 0x40, 0x80}, 0x41, true, 49, false},
      {"user data only", {0x05, 0x02, 0x11, 0x22, 0x80}, 0x41, false, 0, false},
      {"a payload size past the bytes", {0x00, 0x40, 0x06, 0x01, 0x80, 0x80}, 0x41, false, 0, false},
      {"an IDR needs none and refreshes", {0x05, 0x02, 0x11, 0x22, 0x80}, 0x65, true, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes s = {0, 0, 1, 0x09, 0x30, 0, 0, 1, 0x06};
    s.insert(s.end(), c.sei.begin(), c.sei.end());
    Append(s, {0, 0, 1, c.sliceNal, kFirstSliceP, 0x12, 0x34});
    for (size_t piece : {s.size(), size_t{1}}) {
      CVideoAccessUnits scanner(VideoCodec::kH264);
      std::vector<AccessUnitStart> found;
      for (size_t at = 0; at < s.size(); at += piece) scanner.Scan(s.data() + at, std::min(piece, s.size() - at), &found);
      ASSERT_EQ(1u, found.size());
      EXPECT_EQ(0u, found[0].offset);
      EXPECT_EQ(c.randomAccess, found[0].randomAccess);
      EXPECT_EQ(c.recoveryFrames, found[0].recoveryFrames);
      EXPECT_EQ(c.refresh, found[0].refresh);
    }
  }
}

// HEVC: every IRAP picture is a random access point; those without leading
// pictures that need earlier ones (IDR, BLA_W_RADL, BLA_N_LP) are refreshes,
// CRA and BLA_W_LP are not.
TEST(VideoAccessUnits, HevcRefreshesAreIdrAndBlaWithoutSkippedPictures) {
  struct Case {
    uint8_t type;
    bool randomAccess;
    bool refresh;
  };
  const Case cases[] = {{1, false, false},  {16, true, false}, {17, true, true}, {18, true, true},
                        {19, true, true},   {20, true, true},  {21, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.type));
    Bytes s = {0, 0, 1, static_cast<uint8_t>(c.type << 1), 0x01, 0xAF, 0x12};
    CVideoAccessUnits scanner(VideoCodec::kHevc);
    std::vector<AccessUnitStart> found;
    scanner.Scan(s.data(), s.size(), &found);
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(c.randomAccess, found[0].randomAccess);
    EXPECT_EQ(c.refresh, found[0].refresh);
  }
}

TEST(VideoAccessUnits, HevcRandomAccessIsIrap) {
  Bytes s;
  Append(s, {0, 0, 1, 0x46, 0x01, 0x10});                    // AUD
  Append(s, {0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF});  // VPS
  Append(s, {0, 0, 1, 0x42, 0x01, 0x01, 0x01, 0x60});        // SPS
  Append(s, {0, 0, 1, 0x44, 0x01, 0xC1, 0x72});              // PPS
  Append(s, {0, 0, 1, 0x26, 0x01, 0xAF, 0x12, 0x34});        // IDR_W_RADL, first segment
  Append(s, {0, 0, 1, 0x26, 0x01, 0x2F, 0x56});              // a later segment
  const uint64_t trail = s.size();
  Append(s, {0, 0, 1, 0x02, 0x01, 0xD0, 0x9A, 0xBC});        // TRAIL_R, first segment
  const uint64_t cra = s.size();
  Append(s, {0, 0, 1, 0x2A, 0x01, 0xA4, 0x01, 0x02, 0x03});  // CRA
  const uint64_t rasl = s.size();
  Append(s, {0, 0, 1, 0x10, 0x01, 0xC0, 0x04, 0x05, 0x06});  // RASL_N
  ExpectUnitsAnyPieces(VideoCodec::kHevc, s, {{0, true}, {trail, false}, {cra, true}, {rasl, false}});
}

TEST(VideoAccessUnits, ParameterSetsAreTheLatestWholeOnes) {
  const Bytes first = H264Sps(0xDA), second = H264Sps(0xDB), pps = H264Pps();
  Bytes s = first;
  s.insert(s.end(), pps.begin(), pps.end());
  Append(s, {0, 0, 1, 0x65, kFirstSliceI, 0x01});
  s.insert(s.end(), second.begin(), second.end());
  Append(s, {0x00, 0x00});  // zero bytes before a 4-byte start code
  Append(s, {0, 0, 1, 0x41, kFirstSliceP, 0x02});
  Bytes expected = second;
  expected.insert(expected.end(), pps.begin(), pps.end());
  for (size_t cut = 1; cut < s.size(); ++cut) {
    Bytes sets;
    ScanVideo(VideoCodec::kH264, s, {cut}, &sets);
    ASSERT_EQ(expected, sets) << "cut at " << cut;
  }
  // A set not yet ended by the next start code is not taken.
  Bytes open = first;
  open.insert(open.end(), pps.begin(), pps.end());
  Bytes sets;
  ScanVideo(VideoCodec::kH264, open, {}, &sets);
  EXPECT_TRUE(sets.empty());
}

// Coded pictures as an encoder writes them: long runs of bytes with a single
// zero every few bytes, a pair of zeros that opens no start code, a 4-byte
// start code, start codes at every offset within eight bytes. The scan
// weighs bytes eight at a time; none of these may hide a unit or make one.
TEST(VideoAccessUnits, StartCodesAmongCodedBytesAtEveryAlignment) {
  Bytes s;
  auto coded = [&s](size_t count, uint8_t seed) {
    for (size_t i = 0; i < count; ++i) s.push_back(i % 7 == 3 ? 0 : static_cast<uint8_t>(0x11 + (i * 13 + seed) % 0xE0));
  };
  std::vector<Unit> expected;
  for (uint8_t n = 0; n < 10; ++n) {
    coded(37 + n, n);
    const bool intra = n % 3 == 0;
    if (n == 4) Append(s, {0x00, 0x00, 0x05, 0x21});  // two zeros, no start code
    if (n == 7) s.push_back(0);                        // 00 00 00 01
    expected.push_back({s.size(), intra});
    if (intra) {
      Append(s, {0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x13});
      coded(11, n);
    }
    Append(s, {0, 0, 1, 0x00, 0x00, static_cast<uint8_t>(intra ? 0x0F : 0x50), 0xFF, 0xF8});
    coded(5 + n, n);
    Append(s, {0, 0, 1, 0x01, 0x12});
  }
  coded(9, 0xAA);
  s.push_back(0);  // a last zero: a start code the next piece might finish
  ExpectUnitsAnyPieces(VideoCodec::kMpegVideo, s, expected);
}

TEST(VideoAccessUnits, CodecIsToldByTheFirstUnits) {
  struct Case {
    Bytes bytes;
    VideoCodec codec;
  } cases[] = {
      {{0xFF, 0, 0, 1, 0xB3, 0x14, 0x00}, VideoCodec::kMpegVideo},
      {{0, 0, 0, 1, 0x09, 0x10, 0, 0}, VideoCodec::kH264},
      {{0, 0, 1, 0x67, 0x64, 0x00}, VideoCodec::kH264},
      {{0, 0, 1, 0x46, 0x01, 0x10}, VideoCodec::kHevc},
      {{0, 0, 1, 0x40, 0x01, 0x0C}, VideoCodec::kHevc},
      {{0x12, 0x34, 0x56, 0x78, 0x9A}, VideoCodec::kUnknown},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.codec, GuessVideoCodec(c.bytes.data(), c.bytes.size())) << int(c.bytes[3]);
  }
}

// Audio: frames behind a few bytes of noise; one frame holds bytes that look
// like a sync word.
struct AudioCase {
  const char *name;
  AudioCodec codec;
  Bytes header;
  uint32_t length;
};

Bytes AudioStream(const AudioCase &c, int frames, std::vector<uint64_t> *starts) {
  Bytes s = {0x12, 0xFF, 0x0B, 0x34};
  for (int f = 0; f < frames; ++f) {
    starts->push_back(s.size());
    s.insert(s.end(), c.header.begin(), c.header.end());
    size_t body = c.length - c.header.size();
    for (size_t i = 0; i < body; ++i) s.push_back(static_cast<uint8_t>(0x20 + (i * 7 + f) % 0x50));
    if (f == 1) std::copy(c.header.begin(), c.header.end(), s.end() - static_cast<long>(body / 2));
  }
  return s;
}

TEST(AudioFrames, FrameStartsOfEveryCodecInAnyPieces) {
  const AudioCase cases[] = {
      // MPEG-1 layer II, 192 kbit/s, 48 kHz: 144 * 192000 / 48000.
      {"mp2", AudioCodec::kMpegAudio, {0xFF, 0xFD, 0xA4, 0x00}, 576},
      // MPEG-1 layer III, 128 kbit/s, 44.1 kHz, padded: 417 + 1.
      {"mp3", AudioCodec::kMpegAudio, {0xFF, 0xFB, 0x92, 0x00}, 418},
      // AC-3, 48 kHz, 192 kbit/s: 384 words.
      {"ac3", AudioCodec::kAc3, {0x0B, 0x77, 0x00, 0x00, 0x14, 0x40}, 768},
      // AC-3, 44.1 kHz, 192 kbit/s, odd size code: 417 + 1 words.
      {"ac3-44k", AudioCodec::kAc3, {0x0B, 0x77, 0x00, 0x00, 0x55, 0x40}, 836},
      // AAC in ADTS, 300 bytes.
      {"adts", AudioCodec::kAac, {0xFF, 0xF1, 0x4C, 0x80, 0x25, 0x9F, 0xFC}, 300},
  };
  for (const AudioCase &c : cases) {
    std::vector<uint64_t> expected;
    Bytes s = AudioStream(c, 4, &expected);
    EXPECT_EQ(c.length, AudioFrameLength(c.codec, c.header.data(), c.header.size())) << c.name;
    EXPECT_EQ(c.codec, GuessAudioCodec(s.data() + 4, s.size() - 4)) << c.name;
    for (size_t cut = 0; cut < s.size(); cut += cut < 40 ? 1 : 13) {
      CAudioFrames scanner(c.codec);
      std::vector<uint64_t> starts;
      scanner.Scan(s.data(), cut, &starts);
      scanner.Scan(s.data() + cut, s.size() - cut, &starts);
      ASSERT_EQ(expected, starts) << c.name << " cut at " << cut;
    }
  }
}

TEST(AudioFrames, LostStepIsFoundAgainAtTheNextConfirmedFrame) {
  const AudioCase c = {"mp2", AudioCodec::kMpegAudio, {0xFF, 0xFD, 0xA4, 0x00}, 576};
  std::vector<uint64_t> expected;
  Bytes s = AudioStream(c, 5, &expected);
  // 100 bytes of something else between frames 2 and 3: the scanner leaves
  // its step there and counts frames 3 and 4 again once 4 confirms 3.
  s.insert(s.begin() + static_cast<long>(expected[3]), 100, 0x33);
  CAudioFrames scanner(c.codec);
  std::vector<uint64_t> starts;
  scanner.Scan(s.data(), s.size(), &starts);
  std::vector<uint64_t> want = {expected[0], expected[1], expected[2], expected[3] + 100,
                                expected[4] + 100};
  EXPECT_EQ(want, starts);
}

TEST(AudioFrames, DvdLpcmFramesFromTheFormatByte) {
  EXPECT_EQ(320u, DvdLpcmFrameBytes(0x01));  // 16 bits, 48 kHz, 2 channels
  EXPECT_EQ(480u, DvdLpcmFrameBytes(0x81));  // 24 bits
  EXPECT_EQ(1280u, DvdLpcmFrameBytes(0x13)); // 96 kHz, 4 channels
  EXPECT_EQ(0u, DvdLpcmFrameBytes(0xC1));    // no such sample size
  CAudioFrames scanner(AudioCodec::kLpcm, 320);
  std::vector<uint64_t> starts;
  scanner.Scan(nullptr, 0, &starts);
  Bytes bytes(700);
  scanner.Scan(bytes.data(), 100, &starts);
  scanner.Scan(bytes.data(), 600, &starts);
  EXPECT_EQ((std::vector<uint64_t>{0, 320, 640}), starts);
}

}  // namespace
