/*
 * Checks the AVI header class against chunks built byte by byte in memory. Most tests parse a
 * chunk, read or change fields through the header object, and call UpdateHeader to write the
 * object's copy back into the same buffer. The expected offsets count the 8 bytes of chunk id and
 * size that come before the data.
 */
#include "riff/avi_header_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "util/byte_codec.h"
#include "tests/riff/riff_builder.h"

namespace {

// A "strh" with the given time base and `more` extra data bytes.
RiffBuilder StreamHeader(uint32_t scale, uint32_t rate, uint32_t sampleSize, uint32_t more = 0) {
  RiffBuilder b;
  // 56 data bytes are the fixed part. With the 8-byte chunk header, flags are at offset 16, scale
  // at 28, rate at 32, start at 36, length at 40, and the extra bytes begin at 64.
  b.Chunk("strh", 56 + more).Id("vids").Id("DIB ").U32(0x11).U16(0).U16(0).U32(0);
  b.U32(scale).U32(rate).U32(3).U32(250).U32(1 << 20).U32(0xFFFFFFFFu).U32(sampleSize);
  b.U16(0).U16(0).U16(640).U16(480);
  for (uint32_t i = 0; i < more; ++i) b.U8(static_cast<uint8_t>(0xC0 + i));
  return b;
}

RiffBuilder MainHeader(uint32_t flags) {
  // Flags land at offset 20. The 1000 is what GetLength answers and the 7 what GetStartFrame
  // answers; the 16 zero bytes fill the data up to 56.
  RiffBuilder b;
  b.Chunk("avih", 56).U32(40000).U32(0).U32(0).U32(flags).U32(1000).U32(7).U32(2).U32(0).U32(640).U32(480).Zeros(16);
  return b;
}

}  // namespace

TEST(AviHeader, StreamHeaderFieldsAndExtraBytes) {
  RiffBuilder b = StreamHeader(1, 25, 0, 4);
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  EXPECT_EQ(header.GetExtraLength(), 4u);
  uint64_t value = 0;
  ASSERT_TRUE(header.GetLength(value));
  EXPECT_EQ(value, 250u);
  ASSERT_TRUE(header.GetStartFrame(value));
  EXPECT_EQ(value, 3u);
  uint32_t flags = 0;
  ASSERT_TRUE(header.GetFlags(flags));
  EXPECT_EQ(flags, 0x11u);
  ASSERT_TRUE(header.SetLength(125));
  ASSERT_TRUE(header.SetStartFrame(9));
  // Copied after the setters and before UpdateHeader, so the comparison shows what the write back
  // alone changes. 250 to 125 and 3 to 9 alter just the lowest byte of each field.
  std::vector<unsigned char> before = b.bytes;
  ASSERT_TRUE(header.UpdateHeader());
  EXPECT_EQ(GetLE32(b.Begin() + 40), 125u);
  EXPECT_EQ(GetLE32(b.Begin() + 36), 9u);
  // Nothing else moved: id, size, the other fields and the extra bytes.
  before[40] = b.bytes[40];
  before[41] = b.bytes[41];
  before[36] = b.bytes[36];
  EXPECT_EQ(b.bytes, before);

  RiffBuilder exact = StreamHeader(1, 25, 0);
  CAviHeaderBase plain(exact.Begin(), exact.End());
  ASSERT_TRUE(plain.ParseHeader(true));
  EXPECT_EQ(plain.GetExtraLength(), 0u);
}

TEST(AviHeader, ExtraBytesAreWrittenBackWhereTheyWere) {
  RiffBuilder b = StreamHeader(1, 25, 0, 4);
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  // Wiping the buffer proves that ParseHeader took a copy: the bytes can only come back from the
  // header object.
  memset(b.Begin() + 64, 0, 4);
  ASSERT_TRUE(header.UpdateHeader());
  EXPECT_EQ(b.bytes[64], 0xC0);
  EXPECT_EQ(b.bytes[67], 0xC3);
}

TEST(AviHeader, VideoPropertiesAreAllExtraBytes) {
  RiffBuilder b;
  b.Chunk("vprp", 68);
  // The bytes run from 1 to 68, none of them zero, so after the wipe below every one has to be
  // restored to match.
  for (int i = 0; i < 68; ++i) b.U8(static_cast<uint8_t>(i + 1));
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  EXPECT_EQ(header.GetExtraLength(), 68u);
  EXPECT_EQ(header.GetExtra()[0], 1);
  uint64_t value = 0;
  // No field of this chunk is decoded, so there is no length to give although the chunk was
  // parsed.
  EXPECT_FALSE(header.GetLength(value));
  memset(b.Begin() + 8, 0, 68);
  ASSERT_TRUE(header.UpdateHeader());
  for (int i = 0; i < 68; ++i) ASSERT_EQ(b.bytes[8 + i], i + 1);
}

TEST(AviHeader, MainHeaderFlags) {
  RiffBuilder b = MainHeader(0x910);
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  // The second argument chooses between clearing (false) and setting (true) the given bits.
  // Clearing takes 0x10 out of 0x910 and leaves 0x900; setting 0x1 later gives 0x901.
  ASSERT_TRUE(header.SetFlags(kAvifHasIndex | kAvifMustUseIndex, false));
  uint32_t flags = 0;
  ASSERT_TRUE(header.GetFlags(flags));
  EXPECT_EQ(flags, 0x900u);
  ASSERT_TRUE(header.SetFlags(0x1, true));
  ASSERT_TRUE(header.UpdateHeader());
  EXPECT_EQ(GetLE32(b.Begin() + 20), 0x901u);
  uint64_t value = 0;
  ASSERT_TRUE(header.GetLength(value));
  EXPECT_EQ(value, 1000u);
  ASSERT_TRUE(header.GetStartFrame(value));
  EXPECT_EQ(value, 7u);
  double seconds = 0;
  EXPECT_FALSE(header.ComputeDuration(1, 1, seconds)) << "stream headers only";
}

TEST(AviHeader, ExtendedHeaderHasLengthButNoStartFrame) {
  RiffBuilder b;
  // The length is the first data field, at offset 8. The chunk has neither a start frame nor
  // flags, so those getters must fail and not answer zero.
  b.Chunk("dmlh", 248).U32(123456).Zeros(244);
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  uint64_t value = 0;
  ASSERT_TRUE(header.GetLength(value));
  EXPECT_EQ(value, 123456u);
  EXPECT_FALSE(header.GetStartFrame(value));
  uint32_t flags = 0;
  EXPECT_FALSE(header.GetFlags(flags));
  ASSERT_TRUE(header.SetLength(99));
  ASSERT_TRUE(header.UpdateHeader());
  EXPECT_EQ(GetLE32(b.Begin() + 8), 99u);
}

// Whatever the reason for the refusal, a failed parse must leave no length to read, and
// UpdateHeader must fail without changing a byte.
TEST(AviHeader, ShortOrForeignChunksAreNotDecoded) {
  struct Case {
    const char *name;
    RiffBuilder bytes;
  };
  RiffBuilder shortStrh;
  shortStrh.Chunk("strh", 52).Zeros(52);
  RiffBuilder shortAvih;
  shortAvih.Chunk("avih", 55).Zeros(55);
  RiffBuilder shortDmlh;
  shortDmlh.Chunk("dmlh", 244).Zeros(244);
  RiffBuilder strf;
  strf.Chunk("strf", 40).Zeros(40);
  RiffBuilder list;
  list.Chunk("LIST", 4).Id("hdrl");
  RiffBuilder junk;
  junk.Plain("JUNK", 64);
  RiffBuilder cut = StreamHeader(1, 25, 0, 8);  // the window ends before the chunk
  cut.bytes.resize(cut.Size() - 3);
  // The size field claims almost 4 GiB while 16 bytes follow, so it must be checked against the
  // window before anything is copied.
  RiffBuilder huge;
  huge.Chunk("vprp", 0xFFFFFFF0u).Zeros(16);
  Case cases[] = {
      {"strh under 56", shortStrh}, {"avih under 56", shortAvih}, {"dmlh under 248", shortDmlh},
      {"strf", strf},               {"list", list},               {"JUNK", junk},
      {"cut by the window", cut},   {"size past the window", huge},
  };
  for (Case &c : cases) {
    // A buffer of just the chunk's bytes, so the window ends where the data ends.
    std::vector<unsigned char> exact(c.bytes.bytes);
    std::vector<unsigned char> before = exact;
    CAviHeaderBase header(exact.data(), exact.data() + exact.size());
    EXPECT_FALSE(header.ParseHeader(true)) << c.name;
    uint64_t value = 0;
    EXPECT_FALSE(header.GetLength(value)) << c.name;
    EXPECT_FALSE(header.UpdateHeader()) << c.name;
    EXPECT_EQ(exact, before) << c.name;
  }
}

TEST(AviHeader, DurationAndFrameConversion) {
  RiffBuilder video = StreamHeader(1, 25, 0);
  CAviHeaderBase v(video.Begin(), video.End());
  ASSERT_TRUE(v.ParseHeader(true));
  double seconds = 0;
  // With a sample size of 0 the frame count decides: 250 * 1 / 25 = 10 seconds. The byte count
  // 12345 has no effect.
  ASSERT_TRUE(v.ComputeDuration(250, 12345, seconds));
  EXPECT_DOUBLE_EQ(seconds, 10.0);
  uint64_t frames = 0;
  seconds = 10.0;
  ASSERT_TRUE(v.ConvertFrames(seconds, frames, true));
  EXPECT_EQ(frames, 250u);
  // 0.999 * 25 = 24.975, which is cut down to 24 and not rounded to 25.
  seconds = 0.999;
  ASSERT_TRUE(v.ConvertFrames(seconds, frames, true));
  EXPECT_EQ(frames, 24u);
  frames = 50;
  // false converts the other way: 50 frames * 1 / 25 = 2 seconds.
  ASSERT_TRUE(v.ConvertFrames(seconds, frames, false));
  EXPECT_DOUBLE_EQ(seconds, 2.0);
  seconds = -5.0;
  // A marker: a refused negative time must leave the output as it was.
  frames = 77;
  EXPECT_FALSE(v.ConvertFrames(seconds, frames, true));
  EXPECT_EQ(frames, 77u);

  RiffBuilder audio = StreamHeader(1, 48000, 4);
  CAviHeaderBase a(audio.Begin(), audio.End());
  ASSERT_TRUE(a.ParseHeader(true));
  // With a sample size of 4 the bytes decide: 192000 / 4 = 48000 samples at 48000 a second is 1
  // second. The frame count is ignored, as the next call shows.
  ASSERT_TRUE(a.ComputeDuration(1, 192000, seconds));
  EXPECT_DOUBLE_EQ(seconds, 1.0);
  ASSERT_TRUE(a.ComputeDuration(999999, 192000, seconds));
  EXPECT_DOUBLE_EQ(seconds, 1.0);

  RiffBuilder broken = StreamHeader(0, 0, 0);
  CAviHeaderBase z(broken.Begin(), broken.End());
  ASSERT_TRUE(z.ParseHeader(true));
  // Zero scale and rate still return true with a result that is not finite, so callers have to
  // test the value as well as the return.
  ASSERT_TRUE(z.ComputeDuration(10, 10, seconds));
  EXPECT_FALSE(std::isfinite(seconds));
  seconds = 1.0;
  EXPECT_FALSE(z.ConvertFrames(seconds, frames, true)) << "a zero scale has no frame count";
}

TEST(AviHeader, SetAndGetRecord) {
  RiffBuilder b = StreamHeader(1, 30, 0, 6);
  CAviHeaderBase header(0);
  // A record includes the chunk header, so 8 + 56 = 64 bytes is the least that is accepted, and 63
  // is one too few.
  EXPECT_FALSE(header.SetRecord(kHeaderStream, b.Begin(), 63));
  ASSERT_TRUE(header.SetRecord(kHeaderStream, b.Begin(), static_cast<uint32_t>(b.Size())));
  EXPECT_EQ(header.GetExtraLength(), 6u);
  uint32_t kind = 0;
  unsigned char out[80] = {};
  EXPECT_FALSE(header.GetRecord(kind, out, 63));
  // 66 bytes hold the fixed 64 but not the 6 extra ones. The call succeeds without them; 70 bytes
  // take everything.
  ASSERT_TRUE(header.GetRecord(kind, out, 66));
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(memcmp(out, b.Begin(), 64), 0);
  EXPECT_EQ(out[64], 0) << "extra bytes that do not fit are left out";
  ASSERT_TRUE(header.GetRecord(kind, out, 70));
  EXPECT_EQ(memcmp(out, b.Begin(), 70), 0);
  unsigned char *record = nullptr;
  ASSERT_TRUE(header.GetRecordPointer(kind, record));
  EXPECT_EQ(GetLE32(record + 32), 30u);
  // An unknown kind is refused and also drops the record held before, so the pointer can no longer
  // be had.
  EXPECT_FALSE(header.SetRecord(7, b.Begin(), 64));
  EXPECT_FALSE(header.GetRecordPointer(kind, record));
}

TEST(AviHeader, WriteHeaderAcceptsHeaderCodesAndClearsTheKind) {
  RiffBuilder b = MainHeader(0);
  CAviHeaderBase header(b.Begin(), b.End());
  ASSERT_TRUE(header.ParseHeader(true));
  RiffChunkInfo info;
  ASSERT_TRUE(header.GetChunkInfo(info));
  // Only the code is swapped, so the refusal is due to the kind of chunk and not to its place or
  // size.
  info.code = kCodeIdx1;
  EXPECT_FALSE(header.WriteHeader(info));
  info.code = kCodeAvih;
  ASSERT_TRUE(header.WriteHeader(info));
  uint64_t value = 0;
  // Writing the chunk header forgets the decoded fields; the size in the buffer is still 56.
  EXPECT_FALSE(header.GetLength(value));
  EXPECT_EQ(GetLE32(b.Begin() + 4), 56u);
  // This class itself answers false to both calls.
  RiffChunkInfo create;
  EXPECT_FALSE(header.CreateChunk(create));
  uint32_t format = 0;
  EXPECT_FALSE(header.GetFormatKind(format));
}
