/*
 * Runs a chunk object over byte windows built in memory and checks how it parses a header, steps
 * to the next chunk, searches, and writes headers and sizes. Stepping enters a list of known type
 * just past its 12-byte header, but passes over a plain chunk or a list of unknown type whole, pad
 * byte included. Writes go straight into the caller's bytes, so the tests compare the buffer
 * itself afterwards. Sizes and steps are 32-bit, and a value that does not fit is refused.
 */
#include "riff/riff_chunk_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "util/byte_codec.h"
#include "tests/riff/riff_builder.h"

namespace {

// Offset of the next chunk from a chunk at `at` in `b`, or -1.
long NextOffset(RiffBuilder &b, size_t at) {
  CRiffChunkBase chunk(b.Begin() + at, b.End());
  unsigned char *next = nullptr;
  if (!chunk.GetNextChunk(next)) return -1;
  return static_cast<long>(next - b.Begin());
}

}  // namespace

// Seven bytes are one short of the 8-byte id and size, so each query has to fail.
TEST(RiffChunk, ShortWindowsParseNothing) {
  unsigned char bytes[7] = {'R', 'I', 'F', 'F', 1, 0, 0};
  CRiffChunkBase chunk(bytes, bytes + 7);
  RiffChunkInfo info;
  EXPECT_FALSE(chunk.GetChunkInfo(info));
  EXPECT_FALSE(chunk.IsList());
  EXPECT_FALSE(chunk.IsKnown());
  EXPECT_FALSE(chunk.IsType(kCodeRiff, 0xFFFFFFFFu));
  uint32_t value = 0;
  EXPECT_FALSE(chunk.GetFourcc(value));
  EXPECT_FALSE(chunk.GetExtent(value));
  unsigned char *next = nullptr;
  EXPECT_FALSE(chunk.GetNextChunk(next));
}

// Only two of the four type bytes are in the window. The chunk keeps its LIST code, but it is
// treated as plain data starting at 8 instead of 12.
TEST(RiffChunk, ListWithoutRoomForItsType) {
  RiffBuilder b;
  b.Chunk("LIST", 100).U8('h').U8('d');
  CRiffChunkBase chunk(b.Begin(), b.End());
  RiffChunkInfo info;
  ASSERT_TRUE(chunk.GetChunkInfo(info));
  EXPECT_EQ(info.code, 2u);
  EXPECT_EQ(info.listCode, 0u);
  uint32_t offset = 0;
  bool isList = true;
  ASSERT_TRUE(chunk.GetDataOffset(offset, isList));
  EXPECT_EQ(offset, 8u);
  EXPECT_FALSE(isList);
}

// The raw id is still reported, but the declared size of 16 is not: without a known code the size
// reads 0 and can't be set either.
TEST(RiffChunk, UnrecognisedIdHasCodeZeroAndNoExtent) {
  RiffBuilder b;
  b.Chunk("ix7a", 16).Zeros(16);
  CRiffChunkBase chunk(b.Begin(), b.End());
  RiffChunkInfo info;
  ASSERT_TRUE(chunk.GetChunkInfo(info));
  EXPECT_EQ(info.code, 0u);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.fourcc, FourccOf("ix7a"));
  uint32_t extent = 0;
  EXPECT_FALSE(chunk.GetExtent(extent));
  EXPECT_FALSE(chunk.SetChunkSize(0, 100));
}

TEST(RiffChunk, DocumentOrderStepping) {
  // RIFF AVI [LIST hdrl [avih(56)] ] LIST INFO [strn] 00dc(7) pad JUNK(4) garbage
  RiffBuilder b;
  // The size of 0 does not stop the walk, since a known list is entered at its start plus 12
  // whatever its size says.
  b.Chunk("RIFF", 0).Id("AVI ");                  // 0
  b.Chunk("LIST", 4 + 64).Id("hdrl");             // 12
  b.Plain("avih", 56);                            // 24
  b.Chunk("LIST", 4 + 12).Id("INFO").Plain("strn", 4);  // 88
  b.Plain("00dc", 7).U8(0);                       // 112
  b.Plain("JUNK", 4, 0);                          // 128
  b.Id("zzzz").U8('z').U8('z').U8('z');  // 140
  EXPECT_EQ(NextOffset(b, 0), 12);
  EXPECT_EQ(NextOffset(b, 12), 24);
  // 24 + 8 + 56 = 88, the end of the avih data.
  EXPECT_EQ(NextOffset(b, 24), 88);
  EXPECT_EQ(NextOffset(b, 88), 112) << "a list of unknown type is passed over whole";
  // 112 + 8 + 7 = 127 is odd, so one pad byte brings the step to 128.
  EXPECT_EQ(NextOffset(b, 112), 128) << "the pad byte is skipped";
  EXPECT_EQ(NextOffset(b, 128), -1) << "nothing recognised before the end";
  // Extents for loading: a known list only its header.
  CRiffChunkBase riff(b.Begin(), b.End());
  uint32_t extent = 0;
  ASSERT_TRUE(riff.GetExtent(extent));
  EXPECT_EQ(extent, 12u);
  // INFO is not a known list type, so its extent is the whole list: 8 + 16 = 24.
  CRiffChunkBase info(b.Begin() + 88, b.End());
  ASSERT_TRUE(info.GetExtent(extent));
  EXPECT_EQ(extent, 24u);
  CRiffChunkBase avih(b.Begin() + 24, b.End());
  ASSERT_TRUE(avih.GetExtent(extent));
  EXPECT_EQ(extent, 64u);
}

TEST(RiffChunk, SizePastTheWindow) {
  RiffBuilder b;
  b.Chunk("JUNK", 0x7FFFFFF0u).Zeros(8);
  CRiffChunkBase chunk(b.Begin(), b.End());
  unsigned char *next = nullptr;
  ASSERT_TRUE(chunk.GetNextChunk(next));
  // The next position is far outside the buffer, so the addresses are compared as integers. It is
  // returned without being clamped to the window; the caller has to check it before reading.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(b.Begin()), 8u + 0x7FFFFFF0u);
  uint32_t step = 0;
  ASSERT_TRUE(chunk.GetStepSize(step));
  EXPECT_EQ(step, 0x7FFFFFF8u);
  uint32_t offset = 0;
  EXPECT_FALSE(chunk.FindChunk(kCodeAvih, offset, 0xFFFFFFFFu));
  // A step that does not fit 32 bits is refused, not wrapped.
  RiffBuilder huge;
  // Header, data and pad add up to 0x100000008. Wrapped to 32 bits that would be 8, exactly where
  // the avih chunk starts, so a wrapping search would wrongly find it.
  huge.Chunk("JUNK", 0xFFFFFFFFu).Plain("avih", 56);
  CRiffChunkBase big(huge.Begin(), huge.End());
  EXPECT_FALSE(big.GetStepSize(step));
  EXPECT_FALSE(big.GetExtent(step));
  EXPECT_FALSE(big.FindChunk(kCodeAvih, offset, 0xFFFFFFFFu));
}

TEST(RiffChunk, FindChunkVisitsKnownListsInDocumentOrder) {
  RiffBuilder b;
  b.Chunk("RIFF", 0).Id("AVI ");
  b.Chunk("LIST", 4 + 12).Id("INFO").Plain("strh", 4);  // not visited: unknown list
  b.Chunk("LIST", 0).Id("hdrl");
  b.Plain("avih", 56);
  b.Chunk("LIST", 0).Id("strl");
  b.Plain("strh", 56);
  CRiffChunkBase chunk(b.Begin(), b.End());
  struct Case {
    uint32_t code;
    uint32_t listCode;
    bool found;
    uint32_t offset;
  };
  // A list code of 0xFFFFFFFF accepts any list type, so the plain LIST search stops at the INFO
  // list at 12. The strh inside that list is at 24; finding 124 instead shows that its contents
  // were passed over.
  const Case cases[] = {
      {kCodeRiff, kCodeAvi, true, 0},   {kCodeList, kCodeHdrl, true, 36},
      {kCodeAvih, 0xFFFFFFFFu, true, 48}, {kCodeStrh, 0xFFFFFFFFu, true, 124},
      {kCodeList, kCodeStrl, true, 112}, {kCodeList, 0xFFFFFFFFu, true, 12},
      {kCodeIdx1, 0xFFFFFFFFu, false, 0},
  };
  for (const Case &c : cases) {
    uint32_t offset = 999;
    EXPECT_EQ(chunk.FindChunk(c.code, offset, c.listCode), c.found) << c.code;
    if (c.found) {
      EXPECT_EQ(offset, c.offset) << c.code;
    }
  }
  EXPECT_EQ(chunk.GetSize(true), b.Size());
}

TEST(RiffChunk, WriteHeaderAndBlanking) {
  unsigned char fresh[12] = {};
  CRiffChunkBase riff(fresh, fresh + 12);
  RiffChunkInfo info;
  info.code = kCodeRiff;
  info.listCode = kCodeAvi;
  ASSERT_TRUE(riff.WriteHeader(info));
  // The stored size of 4 counts the list type, which belongs to the data and not to the 8-byte
  // header.
  EXPECT_EQ(memcmp(fresh, "RIFF\x04\x00\x00\x00" "AVI ", 12), 0);
  EXPECT_EQ(info.header, fresh);

  RiffBuilder b;
  b.Plain("ix00", 40).Plain("00dc", 4);
  // The window ends with the first chunk, at 8 + 40 = 48, so the write has no claim on the 00dc
  // chunk behind it.
  CRiffChunkBase chunk(b.Begin(), b.Begin() + 48);
  ASSERT_TRUE(chunk.GetChunkInfo(info));
  info.code = kCodeJunk;
  info.fourcc = FourccOf("JUNK");
  ASSERT_TRUE(chunk.WriteHeader(info));
  EXPECT_EQ(memcmp(b.Begin(), "JUNK", 4), 0);
  // Keeping the size of 40 is what lets a later walk step over the renamed chunk and still land on
  // 00dc.
  EXPECT_EQ(GetLE32(b.Begin() + 4), 40u);
  EXPECT_EQ(memcmp(b.Begin() + 48, "00dc", 4), 0);
  CRiffChunkBase walk(b.Begin(), b.End());
  unsigned char *next = nullptr;
  ASSERT_TRUE(walk.GetNextChunk(next));
  EXPECT_EQ(next, b.Begin() + 48);

  RiffChunkInfo bad;
  bad.code = 22;
  EXPECT_FALSE(chunk.WriteHeader(bad));
  unsigned char tiny[7] = {};
  CRiffChunkBase small(tiny, tiny + 7);
  bad.code = kCodeJunk;
  EXPECT_FALSE(small.WriteHeader(bad));
  // A refused write must not leave part of a header behind.
  for (unsigned char byte : tiny) EXPECT_EQ(byte, 0);
}

TEST(RiffChunk, SetChunkSizeFromPositions) {
  struct Case {
    int64_t start;
    int64_t end;
    bool ok;
    uint32_t size;
  };
  // A distance above 8 includes the header, so 1100 - 100 = 1000 gives 992, while distances of 4
  // and 8 are stored unchanged. The largest distance accepted is 0x100000007, which gives
  // 0xFFFFFFFF; one more no longer fits the field.
  const Case cases[] = {
      {100, 108, true, 8},   {100, 1100, true, 992}, {100, 104, true, 4}, {100, 109, true, 1},
      {100, 99, false, 0},   {0, 0x100000007LL, true, 0xFFFFFFFFu}, {0, 0x100000008LL, false, 0},
  };
  for (const Case &c : cases) {
    RiffBuilder b;
    b.Plain("movi", 0);
    CRiffChunkBase chunk(b.Begin(), b.End());
    EXPECT_EQ(chunk.SetChunkSize(c.start, c.end), c.ok) << c.start << " " << c.end;
    if (c.ok) {
      EXPECT_EQ(GetLE32(b.Begin() + 4), c.size);
      RiffChunkInfo info;
      ASSERT_TRUE(chunk.GetChunkInfo(info));
      EXPECT_EQ(info.size, c.size);
    } else {
      // A refused size leaves the old field, here 0, untouched.
      EXPECT_EQ(GetLE32(b.Begin() + 4), 0u);
    }
  }
}

TEST(RiffChunk, TestsLookAtTheBytesAfresh) {
  RiffBuilder b;
  b.Plain("01wb", 8);
  CRiffChunkBase chunk(b.Begin(), b.End());
  EXPECT_TRUE(chunk.IsStreamData());
  EXPECT_TRUE(chunk.IsStream(1));
  EXPECT_FALSE(chunk.IsStream(0));
  // Changing the id directly in the buffer shows which tests read the bytes again and which rely
  // on the header parsed before.
  memcpy(b.Begin(), "indx", 4);
  EXPECT_TRUE(chunk.IsIndexChunk());
  EXPECT_FALSE(chunk.IsStreamData());
  EXPECT_TRUE(chunk.IsStream(1)) << "IsStream uses the parsed header";
  memcpy(b.Begin(), "strf", 4);
  EXPECT_TRUE(chunk.IsStreamFormat());
  memcpy(b.Begin(), "vprp", 4);
  EXPECT_TRUE(chunk.IsHeaderChunk());
  EXPECT_TRUE(chunk.IsKnown());
  EXPECT_FALSE(chunk.IsList());
}

TEST(RiffChunk, CreateChunkInsideAKnownList) {
  RiffBuilder b;
  b.Chunk("LIST", 0).Id("odml").Zeros(16);
  CRiffChunkBase list(b.Begin(), b.End());
  RiffChunkInfo info;
  info.code = kCodeDmlh;
  // The new chunk goes right after the list type, at 12. Its size of 8 equals the 16 bytes there
  // less its own 8-byte header.
  ASSERT_TRUE(list.CreateChunk(info));
  EXPECT_EQ(memcmp(b.Begin() + 12, "dmlh", 4), 0);
  EXPECT_EQ(GetLE32(b.Begin() + 16), 8u);
  EXPECT_EQ(info.header, b.Begin() + 12);
  RiffBuilder plain;
  plain.Plain("JUNK", 16);
  CRiffChunkBase junk(plain.Begin(), plain.End());
  // There is room for the chunk, but JUNK is not a list and can't hold one.
  EXPECT_FALSE(junk.CreateChunk(info));
}
