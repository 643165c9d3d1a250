// The EBML element reader: heads of every id and size length, unknown
// sizes, Void and CRC-32, the DocType, tracks and block heads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/ebml_blocks.h"
#include "media/ebml_element.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The leading one bit of the first byte tells how long an id or size is. An id keeps that bit, so
// 0xEC stays 0xEC, while a size drops it: 0x85 is 5, and 0x41 0x00 is 0x100. A size whose
// remaining bits are all ones means unknown, at any width. 0x40 0xFF has zeros among them, so it
// is plain 0xFF.
TEST(EbmlElement, HeadsOfEverySizeLengthAreRead) {
  struct Case {
    const char *what;
    Bytes bytes;
    EbmlRead result;
    uint32_t id;
    uint64_t size;
    size_t headBytes;
  } cases[] = {
      {"1-byte id, 1-byte size", {0xEC, 0x85}, EbmlRead::kElement, 0xEC, 5, 2},
      {"4-byte id, 8-byte size", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
       EbmlRead::kElement, kMkvClusterId, 0x010203, 12},
      {"2-byte size", {0xA3, 0x41, 0x00}, EbmlRead::kElement, 0xA3, 0x100, 3},
      {"a size field longer than needed", {0xE7, 0x10, 0x00, 0x00, 0x02}, EbmlRead::kElement, 0xE7, 2, 5},
      {"unknown size, 8 bytes", {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       EbmlRead::kElement, kMkvSegmentId, kEbmlUnknownSize, 12},
      {"unknown size, 1 byte", {0x1F, 0x43, 0xB6, 0x75, 0xFF}, EbmlRead::kElement, kMkvClusterId, kEbmlUnknownSize, 5},
      {"all ones but the first byte is not", {0xA3, 0x40, 0xFF}, EbmlRead::kElement, 0xA3, 0xFF, 3},
      {"a zero first byte", {0x00, 0x81}, EbmlRead::kInvalid, 0, 0, 0},
      {"an id of 5 bytes", {0x08, 0x00, 0x00, 0x00, 0x00, 0x81}, EbmlRead::kInvalid, 0, 0, 0},
      {"a zero size byte", {0xEC, 0x00}, EbmlRead::kInvalid, 0, 0, 0},
      {"the buffer ends in the id", {0x1A, 0x45}, EbmlRead::kNeedMore, 0, 0, 0},
      {"the buffer ends in the size", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0x00}, EbmlRead::kNeedMore, 0, 0, 0},
      {"nothing", {}, EbmlRead::kNeedMore, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EbmlHead head;
    EXPECT_EQ(ReadEbmlHead(c.bytes.data(), c.bytes.size(), &head), c.result) << c.what;
    // The zeros in the invalid and short rows only fill the table; the head is compared only when
    // an element was read.
    if (c.result != EbmlRead::kElement) continue;
    EXPECT_EQ(head.id, c.id) << c.what;
    EXPECT_EQ(head.size, c.size) << c.what;
    EXPECT_EQ(head.HeadBytes(), c.headBytes) << c.what;
  }
}

TEST(EbmlElement, SizesAreWrittenAtTheirWidthAndReadBack) {
  for (size_t bytes = 1; bytes <= 8; ++bytes) {
    // Each size byte carries 7 value bits, and the all-ones value is taken by the unknown size.
    // One byte thus reaches 126 and eight bytes reach 2^56 - 2, so the shift stays below 64.
    const uint64_t largest = (uint64_t{1} << (7 * bytes)) - 2;
    for (uint64_t value : {uint64_t{0}, uint64_t{1}, largest}) {
      // The reader takes an id before the size, so a one-byte id goes in front of the field under
      // test.
      Bytes field(1 + bytes);
      field[0] = 0xEC;
      ASSERT_TRUE(WriteEbmlSize(field.data() + 1, value, bytes));
      EbmlHead head;
      ASSERT_EQ(ReadEbmlHead(field.data(), field.size(), &head), EbmlRead::kElement);
      EXPECT_EQ(head.sizeBytes, bytes);
      EXPECT_EQ(head.size, value) << bytes;
    }
    uint8_t out[8];
    // All ones would read as unknown.
    EXPECT_FALSE(WriteEbmlSize(out, largest + 1, bytes)) << bytes;
  }
}

TEST(EbmlElement, AVoidFillsExactlyItsBytes) {
  // Two bytes, an id and a one-byte size of 0, are the least a Void can take. 128 is the most with
  // a one-byte size (1 + 1 + 126); at 129 the size field has to grow, and its extra byte must come
  // out of the body.
  for (size_t total : {size_t{2}, size_t{11}, size_t{128}, size_t{129}, size_t{4000}}) {
    // The non-zero filling keeps a head byte left unwritten from passing for a written zero.
    Bytes out(total, 0x55);
    WriteEbmlVoid(out.data(), total);
    EbmlHead head;
    ASSERT_EQ(ReadEbmlHead(out.data(), out.size(), &head), EbmlRead::kElement) << total;
    EXPECT_EQ(head.id, kEbmlVoidId);
    EXPECT_EQ(head.HeadBytes() + head.size, total) << total;
  }
}

TEST(EbmlElement, Crc32IsTheIeeeChecksum) {
  const std::string text = "123456789";
  const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
  // 0xCBF43926 is the well-known check value of CRC-32 for these nine digits.
  EXPECT_EQ(EbmlCrc32(bytes, text.size()), 0xCBF43926u);
  // Continued over two parts, the same.
  EXPECT_EQ(EbmlCrc32(bytes + 4, 5, EbmlCrc32(bytes, 4)), 0xCBF43926u);
}

// An EBML header whose body holds a version and `docType`.
Bytes EbmlHeader(const std::string &docType) {
  // Both sizes here are single bytes, so the body must stay below 127 bytes and the DocType below
  // 120. For "matroska" the size bytes are 0x88 and, with 7 + 8 bytes of body, 0x8F.
  Bytes body = {0x42, 0x86, 0x81, 0x01, 0x42, 0x82, static_cast<uint8_t>(0x80 | docType.size())};
  body.insert(body.end(), docType.begin(), docType.end());
  Bytes header = {0x1A, 0x45, 0xDF, 0xA3, static_cast<uint8_t>(0x80 | body.size())};
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

TEST(EbmlElement, TheDocTypeIsReadFromTheHeader) {
  EXPECT_EQ(EbmlDocTypeOf(EbmlHeader("matroska").data(), EbmlHeader("matroska").size()), "matroska");
  EXPECT_EQ(EbmlDocTypeOf(EbmlHeader("webm").data(), EbmlHeader("webm").size()), "webm");
  // A DocType padded with a zero, as the format allows.
  Bytes padded = EbmlHeader(std::string("webm\0", 5));
  // The explicit length of 5 keeps the zero in the string, so the size field counts it but the
  // answer does not.
  EXPECT_EQ(EbmlDocTypeOf(padded.data(), padded.size()), "webm");
  // Cut short inside the DocType, or no EBML header at all.
  Bytes header = EbmlHeader("matroska");
  // The bytes still hold "matro", but a partial name must not be answered.
  EXPECT_EQ(EbmlDocTypeOf(header.data(), header.size() - 3), "");
  // These letters also parse as an element head: 'R' (0x52) opens a two-byte id and 'F' (0x46) a
  // two-byte size. A readable head alone is therefore no sign of EBML.
  const Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  EXPECT_EQ(EbmlDocTypeOf(riff.data(), riff.size()), "");
}

TEST(EbmlBlocks, TracksAreReadWithTheirNumbersAndTypes) {
  // Two entries (video 1 of 40 ms frames, audio 2) and one without a number.
  const Bytes body = {0xAE, 0x8E, 0xD7, 0x81, 0x01, 0x83, 0x81, 0x01, 0x23, 0xE3, 0x83, 0x84, 0x02, 0x62, 0x5A, 0x00,  //
                      0xAE, 0x86, 0xD7, 0x81, 0x02, 0x83, 0x81, 0x02,  //
                      0xAE, 0x83, 0x83, 0x81, 0x11};
  // The third entry has a type but no number, so it is dropped and two tracks remain.
  const std::vector<MkvTrack> tracks = ReadMkvTracks(body.data(), body.size());
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].number, 1u);
  EXPECT_EQ(tracks[0].type, kMkvTrackVideo);
  // DefaultDuration is in nanoseconds: 0x02625A00 is 40000000, or 40 ms. A track without one reads
  // as 0, as the audio track shows.
  EXPECT_EQ(tracks[0].defaultDuration, 40000000u);
  EXPECT_EQ(tracks[1].number, 2u);
  EXPECT_EQ(tracks[1].type, kMkvTrackAudio);
  EXPECT_EQ(tracks[1].defaultDuration, 0u);
  // An entry that claims more than the body holds ends the walk.
  const Bytes lying = {0xAE, 0x86, 0xD7, 0x81, 0x01, 0x83, 0x81, 0x01, 0xAE, 0xFE, 0xD7, 0x81, 0x02};
  // The second entry claims 126 bytes where 3 remain. It is not counted although its number is
  // readable, and the entry before it is kept.
  EXPECT_EQ(ReadMkvTracks(lying.data(), lying.size()).size(), 1u);
}

TEST(EbmlBlocks, ABlockHeadGivesTrackTimestampAndKeyFlag) {
  const Bytes key = {0x81, 0xFF, 0xF6, 0x80, 0x00};
  MkvBlockHead head;
  // The timestamp is a signed 16-bit big-endian number, so 0xFF 0xF6 is -10, and the top bit of
  // the flags byte marks a key frame.
  ASSERT_TRUE(ReadMkvBlockHead(key.data(), key.size(), &head));
  EXPECT_EQ(head.track, 1u);
  EXPECT_EQ(head.timestamp, -10);
  EXPECT_TRUE(head.Key());
  // A track number of two bytes, no key flag.
  const Bytes delta = {0x40, 0x82, 0x00, 0x28, 0x00};
  // The track number is coded like a size: 0x40 0x82 without its length bit is 130. The head takes
  // all five bytes here, so a block without frame data still reads.
  ASSERT_TRUE(ReadMkvBlockHead(delta.data(), delta.size(), &head));
  EXPECT_EQ(head.track, 130u);
  EXPECT_EQ(head.timestamp, 40);
  EXPECT_FALSE(head.Key());
  // Three bytes end in the middle of the timestamp.
  EXPECT_FALSE(ReadMkvBlockHead(delta.data(), 3, &head));
}

}  // namespace
