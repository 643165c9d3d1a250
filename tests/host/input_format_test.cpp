/*
 * Checks how input is recognised and named. Small builders make the opening bytes of a stream,
 * DetectInputFormat judges them, and a table compares the name it finds, with near misses expected
 * to give no format. Further tests look formats up by name, take the code of each table entry to a
 * media type and back, and ask Mp4InputRefusal which MP4 layouts can be written. The cases are
 * independent and touch no files, so a new one needs just a row.
 */
#include "host/input_format.h"
#include "host/mp4_input.h"
#include "tests/media/iso_builder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/stream_format.h"
#include "tests/host/host_fixtures.h"

namespace {

// Turns a null result into "none", so that the table can expect a refusal in the same way as a
// format name.
const char *Detected(const Bytes &bytes) {
  const InputFormat *format = DetectInputFormat(bytes.data(), bytes.size());
  return format == nullptr ? "none" : format->name;
}

// `form` must have at least four characters, as exactly four are copied. The size field of 100
// agrees with the total of 108, because it leaves out the 8 bytes of id and size.
Bytes Riff(const char *form) {
  Bytes bytes = {'R', 'I', 'F', 'F', 100, 0, 0, 0};
  bytes.insert(bytes.end(), form, form + 4);
  bytes.resize(108, 0);
  return bytes;
}

// An EBML header of DocType `docType`, then the start of a Segment.
Bytes Ebml(const char *docType) {
  // The header's content is a 4-byte version element, 3 bytes of DocType id and size, and the
  // name. For "matroska" that is 7 + 8 = 15, written as 0x8F, since the top bit marks a one-byte
  // size. The name must stay short enough for the sum to fit in the other seven bits.
  const size_t length = std::strlen(docType);
  Bytes bytes = {0x1A, 0x45, 0xDF, 0xA3, static_cast<uint8_t>(0x80 | (7 + length)), 0x42, 0x86, 0x81, 0x01, 0x42, 0x82,
                 static_cast<uint8_t>(0x80 | length)};
  bytes.insert(bytes.end(), docType, docType + length);
  // The Segment's size is eight bytes with the value bits all set, which is EBML's way to say that
  // the length is unknown, as in a live stream.
  const Bytes segment = {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  bytes.insert(bytes.end(), segment.begin(), segment.end());
  return bytes;
}

// `broken` is the index of the packet that loses its sync byte; an index past the end, such as 99,
// leaves the stream whole. The 0xFF filler holds no 0x47 that could pass for a sync.
Bytes Transport(size_t packets, size_t broken) {
  Bytes bytes(packets * 188, 0xFF);
  for (size_t i = 0; i < packets; ++i) bytes[i * 188] = i == broken ? 0x00 : 0x47;
  return bytes;
}

// Here the sync byte comes after a 4-byte prefix, so it recurs every 192 bytes from offset 4 and a
// check for 188-byte packets from offset 0 does not match.
Bytes M2ts(size_t packets) {
  Bytes bytes(packets * 192, 0xFF);
  for (size_t i = 0; i < packets; ++i) bytes[i * 192 + 4] = 0x47;
  return bytes;
}

// `count` frames of one header, each `frameBytes` long, after `lead`.
Bytes Frames(Bytes lead, const Bytes &header, size_t frameBytes, int count) {
  for (int i = 0; i < count; ++i) {
    Bytes frame = header;
    frame.resize(frameBytes, 0x00);
    Append(lead, frame);
  }
  return lead;
}

// Formats without a file signature need more than one header: the audio streams hold three frames,
// so a header stands wherever the one before it says the next begins.
TEST(HostInputFormat, RecognisesTheFirstBytes) {
  // MPEG-1 layer II, 192 kbit/s, 48 kHz: 576 bytes. MPEG-2 layer III,
  // 64 kbit/s, 24 kHz: 192 bytes. ADTS: 300 bytes. AC-3, 48 kHz, code 16
  // (192 kbit/s): 768 bytes.
  const Bytes mp2 = Frames({}, {0xFF, 0xFD, 0xA4, 0x00}, 576, 3);
  // The tag's size field says 5 and leaves out the 10-byte tag header, so the first audio frame
  // begins at offset 15.
  const Bytes id3 = Frames({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5}, {0xFF, 0xFD, 0xA4, 0x00}, 576, 3);
  const Bytes lsf = Frames({}, {0xFF, 0xF3, 0x84, 0x00}, 192, 3);
  // The frame length is spread over bytes 3 to 5: 0x25 shifted left by 3 is 296, and the top three
  // bits of 0x9F add 4, which makes the 300 bytes used here. Change the size and these bytes
  // together.
  const Bytes adts = Frames({}, {0xFF, 0xF1, 0x50, 0x80, 0x25, 0x9F, 0xFC}, 300, 3);
  const Bytes ac3 = Frames({}, {0x0B, 0x77, 0x00, 0x00, 0x10, 0x40}, 768, 3);
  // The NAL type is in the low five bits: 0x09 is a delimiter (9) and 0x67 an SPS (7). HEVC keeps
  // its type one bit higher, so 0x40 below is 32, a VPS.
  const Bytes h264 = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E};
  const Bytes h264Sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC};
  const Bytes hevc = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF};
  const Bytes notNal = {0, 0, 0, 1, 0x80, 0x01, 0x0C, 0x01, 0xFF};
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
  // Byte 10 holds the bound on video streams in its low five bits. Going from 0xE0 to 0xE1 raises
  // it from 0 to 1, which is enough to keep the stream from counting as audio alone.
  videoSystem[10] = 0xE1;
  Bytes audio1 = Mpeg1PackHeader(3600);
  Append(audio1, Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF});
  Bytes audio2 = Mpeg2PackHeader(3600);
  Append(audio2, noVideoSystem);
  Append(audio2, audioPacket);
  Bytes audioWithVideoBound = Mpeg2PackHeader(3600);
  Append(audioWithVideoBound, videoSystem);
  Append(audioWithVideoBound, audioPacket);
  Bytes dvd = Mpeg2PackHeader(0);
  Append(dvd, PrivateStream2Packet(0x00, 979));
  Bytes video1 = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x15, 0xFF, 0xFF, 0xE0, 0x18,
                  0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  Bytes video2 = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81,
                  0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
  // The "none" rows are near misses. In the noise row the header promises 576 bytes but the data
  // ends at 200, so no second header confirms it; Transport(8, 5) lacks the sixth sync byte, and
  // Transport(1, 99) has no second packet to compare with.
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
      {"AC-3 frames", ac3, "ac3"},
      {"M2TS", M2ts(8), "m2ts"},
      {"H.264 from a delimiter", h264, "h264"},
      {"H.264 from an SPS", h264Sps, "h264"},
      {"HEVC from a VPS", hevc, "hevc"},
      {"MPEG-1 audio frames", mp2, "mpeg1-audio"},
      {"MPEG audio after an ID3v2 tag", id3, "mpeg1-audio"},
      {"MPEG-2 audio frames", lsf, "mpeg2-audio"},
      {"ADTS frames", adts, "aac"},
      {"a start code with a forbidden bit", notNal, "none"},
      {"one MPEG audio frame header and noise", Frames({}, {0xFF, 0xFD, 0xA4, 0x00}, 100, 2), "none"},
      {"one transport packet", Transport(1, 99), "none"},
      {"a broken transport packet", Transport(8, 5), "none"},
      {"RIFF of another form", Riff("CDXA"), "none"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!'}, "none"},
      {"empty", Bytes{}, "none"},
      {"a pack start cut short", Bytes{0x00, 0x00, 0x01, 0xBA, 0x44}, "none"},
      {"MP4: ftyp and a moov with mvex", InitSegment(), "mp4"},
      {"MP4: ftyp and the media data", Join({Box("ftyp", IsoBytes(8, 'i')), Box("mdat", IsoBytes(40, 0))}), "mp4"},
      {"an ftyp that claims 64 KiB", Join({Box("ftyp", IsoBytes(0x10000, 'i'))}), "none"},
      {"EBML header of matroska", Ebml("matroska"), "matroska"},
      {"EBML header of webm", Ebml("webm"), "webm"},
      {"EBML header of another document type", Ebml("other"), "none"},
      {"EBML header cut short", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x8F, 0x42, 0x82}, "none"},
  };
  for (const Case &c : cases) EXPECT_STREQ(Detected(c.bytes), c.format) << c.what;
  // A null pointer gives no format even when the size claims there are bytes.
  EXPECT_EQ(DetectInputFormat(nullptr, 100), nullptr);
}

// Codes are not unique: m2ts shares 0x0202 with mpeg2-ts, aac shares 0x0204 with mpeg2-audio, and
// h264 and hevc share 0x0803. A name therefore leads to a code, but a code need not lead back to
// one name.
TEST(HostInputFormat, NamesFindFormatsWhatEverTheirCase) {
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
      {"ac3", 0x1007, Delivery::kSamples},         {"m2ts", 0x0202, Delivery::kSamples},
      {"h264", 0x0803, Delivery::kSamples},        {"HEVC", 0x0803, Delivery::kSamples},
      {"aac", 0x0204, Delivery::kSamples},         {"mpeg1-audio", 0x0104, Delivery::kSamples},
      {"MP4", 0x1012, Delivery::kSamples},
      {"Matroska", 0x1010, Delivery::kSamples},    {"webm", 0x1011, Delivery::kSamples},
  };
  for (const Case &c : cases) {
    const InputFormat *format = FindInputFormat(c.name);
    // An assertion rather than an expectation, because the next lines dereference the pointer.
    ASSERT_NE(format, nullptr) << c.name;
    EXPECT_EQ(format->code, c.code) << c.name;
    EXPECT_EQ(format->delivery, c.delivery) << c.name;
  }
  EXPECT_EQ(FindInputFormat("auto"), nullptr);
  // The start of a valid name is not enough; the whole name has to match.
  EXPECT_EQ(FindInputFormat("mpeg"), nullptr);
  EXPECT_EQ(FindInputFormat(""), nullptr);
  EXPECT_NE(InputFormatNames().find("mpeg1, vcd, "), std::string::npos);
}

// The connection's media type must lead the writer back to the same code.
TEST(HostInputFormat, EveryFormatHasAMediaTypeThatNamesItsCode) {
  // Walks the table itself, so an added format is tested without a change here. The round trip
  // compares codes, not names, since formats may share a code.
  for (const InputFormat &format : InputFormats()) {
    GUID major, subtype;
    ASSERT_TRUE(MediaTypeFromStreamFormat(format.code, &major, &subtype)) << format.name;
    EXPECT_EQ(StreamFormatFromMediaType(major, subtype), format.code) << format.name;
    EXPECT_NE(std::strlen(format.description), 0u) << format.name;
  }
}

}  // namespace

// MP4 goes to the writer when it is fragmented, or when it fits in one
// volume; otherwise the refusal says how to write it fragmented.
TEST(HostMp4Input, OnlyFragmentedMp4OrOneThatFitsInAVolumeIsWritten) {
  const IsoBytes fragmented = Join({InitSegment(), Fragment(FragmentSpec{})});
  const IsoBytes progressive = Join({InitSegment(false), Box("mdat", IsoBytes(100, 0))});
  const IsoBytes moovAtEnd = Join({Box("ftyp", IsoBytes(8, 'i')), Box("mdat", IsoBytes(100, 0))});
  const IsoBytes ftypAlone = Box("ftyp", IsoBytes(8, 'i'));
  const struct {
    const char *what;
    // The rows refer to the vectors above instead of copying them. The temporary in the last row
    // lives as long as the array, because it is bound directly in the braces.
    const IsoBytes &bytes;
    // -1 stands for a size that is not known, as with a pipe; a progressive file is then refused
    // because it cannot be shown to fit.
    int64_t knownSize;
    bool written;
  } cases[] = {
      {"fragmented, from a pipe", fragmented, -1, true},
      {"fragmented, larger than a volume", fragmented, 1ll << 40, true},
      {"faststart, from a pipe", progressive, -1, false},
      {"faststart, larger than a volume", progressive, (11ll << 20) + 1, false},
      {"faststart, a file that fits in one volume", progressive, 11ll << 20, true},
      {"moov at the end, from a pipe", moovAtEnd, -1, false},
      {"no moov in the bytes seen", ftypAlone, -1, false},
      {"no MP4 at all", Bytes{1, 2, 3}, -1, true},
  };
  for (const auto &c : cases) {
    // The volume holds 11 << 20 = 11534336 bytes and the limit is inclusive: a progressive file of
    // that size passes, one byte more is refused. An empty string means no objection, which is
    // also the answer for bytes that are not MP4.
    const std::string refusal = Mp4InputRefusal(c.bytes.data(), c.bytes.size(), c.knownSize, 11ll << 20);
    EXPECT_EQ(refusal.empty(), c.written) << c.what << ": " << refusal;
    if (!c.written) {
      // The refusal has to offer a remedy for both tools: the movflags of ffmpeg and the mp4mux
      // property of GStreamer.
      EXPECT_NE(refusal.find("frag_keyframe+empty_moov"), std::string::npos) << c.what;
      EXPECT_NE(refusal.find("mp4mux fragment-duration="), std::string::npos) << c.what;
    }
  }
}
