/*
 * Checks how an input's format is chosen, either from its first bytes or by a name the user gives,
 * and that each listed format can be turned into a media type and back. The helpers build just
 * enough of a stream for detection, and Detected maps a null result to "none" so that one table
 * can hold hits and misses.
 */
#include "cli/input_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pack/stream_format.h"
#include "tests/cli/cli_fixtures.h"

namespace {

const char *Detected(const Bytes &bytes) {
  const InputFormat *format = DetectInputFormat(bytes.data(), bytes.size());
  return format == nullptr ? "none" : format->name;
}

// The form must have at least four characters, since exactly four are copied; hence "AVI " with
// its space. The chunk size of 100 counts what follows the first 8 bytes, which gives the total of
// 108.
Bytes Riff(const char *form) {
  Bytes bytes = {'R', 'I', 'F', 'F', 100, 0, 0, 0};
  bytes.insert(bytes.end(), form, form + 4);
  bytes.resize(108, 0);
  return bytes;
}

// Each packet is 188 bytes and starts with the sync byte 0x47. An index of packets or more in
// broken leaves all of them intact, which is what 99 does below; Transport(8, 5) spoils the sixth.
Bytes Transport(size_t packets, size_t broken) {
  Bytes bytes(packets * 188, 0xFF);
  for (size_t i = 0; i < packets; ++i) bytes[i * 188] = i == broken ? 0x00 : 0x47;
  return bytes;
}

TEST(CliInputFormat, RecognisesTheFirstBytes) {
  Bytes mpeg2 = Mpeg2PackHeader(3600);
  Append(mpeg2, Mpeg2VideoPacket(7200, 3600, 100));
  Bytes mpeg1 = Mpeg1PackHeader(3600);
  Append(mpeg1, Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x02, 0x0F, 0xFF});
  // Audio alone: an MPEG audio packet (PTS only), with and without a system
  // header that allows no video; one that allows video stays a program.
  const Bytes audioPacket = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x0A, 0x81, 0x80, 0x05,
                             0x21, 0x00, 0x01, 0x00, 0x01, 0xFF};
  const Bytes noVideoSystem = {0, 0, 1, 0xBB, 0, 9, 0x80, 0xC4, 0xE1, 0x04, 0xE0, 0xFF, 0xC0, 0xC0, 0x20};
  Bytes videoSystem = noVideoSystem;
  // The low five bits of this byte are the system header's bound on video streams. 0xE0 allows
  // none and 0xE1 allows one, so this single bit decides between mpeg2-audio and mpeg2-ps for the
  // same audio packet.
  videoSystem[10] = 0xE1;
  Bytes audio1 = Mpeg1PackHeader(3600);
  Append(audio1, Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
  Bytes audio2 = Mpeg2PackHeader(3600);
  Append(audio2, noVideoSystem);
  Append(audio2, audioPacket);
  Bytes audioWithVideoBound = Mpeg2PackHeader(3600);
  Append(audioWithVideoBound, videoSystem);
  Append(audioWithVideoBound, audioPacket);
  // Same kind of pack header as the plain MPEG-2 case; the private stream 2 packet behind it makes
  // the answer dvd.
  Bytes dvd = Mpeg2PackHeader(0);
  Append(dvd, PrivateStream2Packet(0x00, 979));
  // Both sequences begin with the start code B3. The next one tells them apart: B8, a group of
  // pictures, here in the MPEG-1 stream, and B5, the sequence extension, in the MPEG-2 one.
  Bytes video1 = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15, 0xFF, 0xFF, 0xE0, 0x18,
                  0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  Bytes video2 = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81,
                  0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  // The misses mark the limits: one transport packet is too little evidence while two are enough,
  // a bad sync byte among eight rejects the stream, and a RIFF file needs a known form.
  struct Case {
    const char *what;
    Bytes bytes;
    const char *format;
  } cases[] = {
      {"MPEG-2 pack", mpeg2, "mpeg2-ps"},
      {"MPEG-1 pack", mpeg1, "mpeg1"},
      {"MPEG-2 pack with navigation packet", dvd, "dvd"},
      {"MPEG-1 pack of audio alone", audio1, "mpeg1-audio"},
      {"MPEG-2 pack of audio alone", audio2, "mpeg2-audio"},
      {"audio packet, system header allowing video", audioWithVideoBound, "mpeg2-ps"},
      {"transport stream", Transport(8, 99), "mpeg2-ts"},
      {"two transport packets", Transport(2, 99), "mpeg2-ts"},
      {"RIFF AVI", Riff("AVI "), "avi"},
      {"RIFF WAVE", Riff("WAVE"), "wav"},
      {"MPEG-1 video sequence", video1, "mpeg1-video"},
      {"MPEG-2 video sequence", video2, "mpeg2-video"},
      {"AC-3 sync", Bytes{0x0B, 0x77, 0x12, 0x34, 0x00, 0x00}, "ac3"},
      {"one transport packet", Transport(1, 99), "none"},
      {"a broken transport packet", Transport(8, 5), "none"},
      {"RIFF of another form", Riff("CDXA"), "none"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, "none"},
      {"empty", Bytes{}, "none"},
      {"a pack start cut short", Bytes{0x00, 0x00, 0x01, 0xBA, 0x44}, "none"},
  };
  // EXPECT_STREQ compares the characters; comparing the pointers would test only where the strings
  // are stored.
  for (const Case &c : cases) EXPECT_STREQ(Detected(c.bytes), c.format) << c.what;
  EXPECT_EQ(DetectInputFormat(nullptr, 100), nullptr);
}

TEST(CliInputFormat, NamesFindFormatsWhatEverTheirCase) {
  struct Case {
    const char *name;
    DWORD code;
    Delivery delivery;
  } cases[] = {
      {"mpeg1", 0x0101, Delivery::kSamples},       {"vcd", 0x0102, Delivery::kSamples},
      {"mpeg2-ps", 0x0201, Delivery::kSamples},    {"MPEG2-TS", 0x0202, Delivery::kSamples},
      {"dvd", 0x0401, Delivery::kSamples},         {"mpeg2-video", 0x0203, Delivery::kSamples},
      {"mpeg2-audio", 0x0204, Delivery::kSamples}, {"Avi", 0x2001, Delivery::kAviStream},
      {"wav", 0x1004, Delivery::kSamples},         {"pcm", 0x1005, Delivery::kSamples},
      {"ac3", 0x1007, Delivery::kSamples},
  };
  for (const Case &c : cases) {
    // The lookup ignores case but wants the whole name, so "mpeg" finds nothing although several
    // names begin with it.
    const InputFormat *format = FindInputFormat(c.name);
    ASSERT_NE(format, nullptr) << c.name;
    EXPECT_EQ(format->code, c.code) << c.name;
    EXPECT_EQ(format->delivery, c.delivery) << c.name;
  }
  // "auto" is the command line's default but not a format, so a caller has to handle it before
  // using the result of this lookup.
  EXPECT_EQ(FindInputFormat("auto"), nullptr);
  EXPECT_EQ(FindInputFormat("mpeg"), nullptr);
  EXPECT_EQ(FindInputFormat(""), nullptr);
  EXPECT_NE(InputFormatNames().find("mpeg1, vcd, "), std::string::npos);
}

// The connection's media type must lead the writer back to the same code.
TEST(CliInputFormat, EveryFormatHasAMediaTypeThatNamesItsCode) {
  for (const InputFormat &format : InputFormats()) {
    GUID major, subtype;
    ASSERT_TRUE(MediaTypeFromStreamFormat(format.code, &major, &subtype)) << format.name;
    // If two formats shared one media type, the way back could give only one of their codes and
    // the other would fail here.
    EXPECT_EQ(StreamFormatFromMediaType(major, subtype), format.code) << format.name;
    EXPECT_NE(std::strlen(format.description), 0u) << format.name;
  }
}

}  // namespace
