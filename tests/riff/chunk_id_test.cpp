/*
 * Checks the mapping from four-character ids to small numeric codes, the way back to text, and the
 * stream number read out of an id. Ids that differ only in their digits share a code, so the way
 * back gives # in place of the digits. That text sits in reused static storage, so a returned
 * pointer keeps it only for a few more calls.
 */
#include "riff/chunk_id.h"

#include <gtest/gtest.h>

#include "util/byte_codec.h"
#include "tests/riff/riff_builder.h"

TEST(ChunkId, LookupTable) {
  struct Case {
    const char *id;
    uint32_t code;
  };
  const Case cases[] = {
      {"RIFF", 1},  {"LIST", 2},  {"AVI ", 3},  {"AVIX", 3},  {"hdrl", 4}, {"avih", 5},  {"strl", 6},
      {"strh", 7},  {"strf", 8},  {"strn", 9},  {"indx", 10}, {"JUNK", 11}, {"odml", 12}, {"dmlh", 13},
      {"movi", 14}, {"idx1", 15}, {"vprp", 16}, {"ix00", 17}, {"ix12", 17}, {"00dc", 18}, {"01wb", 19},
      {"99db", 20}, {"02__", 21}, {"    ", 0},  {"ix7a", 0},  {"0xdc", 0},  {"riff", 0}, {"INFO", 0},
      {"00_x", 0},  {"##dc", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(LookupChunkCode(c.id), c.code) << c.id;
  EXPECT_EQ(LookupChunkCode(nullptr), 0u);
  EXPECT_EQ(LookupFourccCode(MakeFourcc("01wb")), 19u);
}

TEST(ChunkId, FourccTextOfCodes) {
  EXPECT_STREQ(GetChunkFourcc(3), "AVI ");
  EXPECT_STREQ(GetChunkFourcc(17), "ix##");
  EXPECT_STREQ(GetChunkFourcc(21), "##__");
  EXPECT_STREQ(GetChunkFourcc(0), "    ");
  EXPECT_STREQ(GetChunkFourcc(9), "strn");
  EXPECT_EQ(GetChunkFourcc(22), nullptr);
}

// The fifth call reuses the first slot, so a then reads movi.
TEST(ChunkId, FourStaticSlotsUsedInTurn) {
  const char *a = GetChunkFourcc(1);
  const char *b = GetChunkFourcc(2);
  const char *c = GetChunkFourcc(4);
  const char *d = GetChunkFourcc(5);
  EXPECT_STREQ(a, "RIFF");
  EXPECT_STREQ(b, "LIST");
  EXPECT_STREQ(c, "hdrl");
  EXPECT_STREQ(d, "avih");
  const char *e = GetChunkFourcc(14);
  EXPECT_EQ(e, a);
  EXPECT_STREQ(a, "movi");
}

TEST(ChunkId, StreamNumbers) {
  struct Case {
    const char *id;
    bool ok;
    uint16_t number;
  };
  const Case cases[] = {
      {"01wb", true, 1}, {"ix12", true, 12}, {"ix00", true, 0}, {"99dc", true, 99},
      {"avih", false, 0xFFFF}, {"ix7a", false, 0xFFFF}, {"    ", false, 0xFFFF},
  };
  for (const Case &c : cases) {
    // 1234 matches no expected number, so a failed parse must itself store 0xFFFF.
    uint16_t number = 1234;
    EXPECT_EQ(ParseStreamNumber(FourccOf(c.id), number), c.ok) << c.id;
    EXPECT_EQ(number, c.number) << c.id;
  }
}
