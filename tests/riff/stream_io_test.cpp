/*
 * Tests the byte window beneath CRiffChunkBase: which ranges it lets through, where its cursor
 * ends up, and whether it borrows a caller's buffer or owns a block. Local arrays stand for
 * borrowed memory, and pointer comparisons show when the window has changed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "riff/riff_chunk_base.h"
#include "tests/riff/riff_builder.h"

TEST(StreamIO, PointerAndBoundedCopies) {
  unsigned char bytes[16] = {};
  CRiffChunkBase chunk(bytes, bytes + 16);
  // Offset 16 is one past the last byte and still allowed; 0xFFFFFFFF asks for the cursor instead
  // of an offset.
  EXPECT_EQ(chunk.GetPointer(16), bytes + 16);
  EXPECT_EQ(chunk.GetPointer(17), nullptr);
  EXPECT_EQ(chunk.GetPointer(0xFFFFFFFFu), bytes);  // the cursor
  unsigned char out[4] = {1, 2, 3, 4};
  // Copying nothing at the very end is in range and moves the cursor there.
  EXPECT_TRUE(chunk.ReadAt(out, 0, 16));
  EXPECT_EQ(chunk.GetPointer(0xFFFFFFFFu), bytes + 16);
  EXPECT_FALSE(chunk.ReadAt(out, 1, 16));
  // 13 + 4 = 17 passes the end by one byte, and nothing is copied, not even the three bytes that
  // would fit.
  EXPECT_FALSE(chunk.ReadAt(out, 4, 13));
  EXPECT_FALSE(chunk.WriteAt(out, 4, 13));
  EXPECT_FALSE(chunk.WriteAt(out, 1, 0xFFFFFFF0u));
  EXPECT_EQ(bytes[13], 0);
  EXPECT_EQ(chunk.GetPointer(0xFFFFFFFFu), bytes + 16) << "a refused copy keeps the cursor";
  EXPECT_TRUE(chunk.WriteAt(out, 4, 12));
  EXPECT_EQ(memcmp(bytes + 12, out, 4), 0);
  EXPECT_TRUE(chunk.ReadAt(out, 4, 0));
  EXPECT_EQ(chunk.GetPointer(0xFFFFFFFFu), bytes + 4);
  EXPECT_FALSE(chunk.ReadAt(nullptr, 4, 0));
}

TEST(StreamIO, AttachSwapsReversedEnds) {
  unsigned char bytes[12] = {};
  CRiffChunkBase chunk(0);
  unsigned char *start = nullptr;
  EXPECT_FALSE(chunk.GetStart(start));
  EXPECT_EQ(chunk.GetSize(true), 0u);
  ASSERT_TRUE(chunk.AttachBuffer(bytes + 12, bytes, true));
  ASSERT_TRUE(chunk.GetStart(start));
  EXPECT_EQ(start, bytes);
  EXPECT_EQ(chunk.GetSize(true), 12u);
  // A null end is refused and also drops the window attached before.
  EXPECT_FALSE(chunk.AttachBuffer(bytes, nullptr, true));
  EXPECT_FALSE(chunk.GetStart(start));
}

TEST(StreamIO, AllocateKeepsAnOwnedBlockOfTheSameLength) {
  CRiffChunkBase chunk(32);
  unsigned char *first = nullptr;
  ASSERT_TRUE(chunk.GetStart(first));
  memset(first, 0x55, 32);
  // The same length reuses the block but clears the 0x55 filler.
  ASSERT_TRUE(chunk.AllocateBuffer(32, true));
  unsigned char *second = nullptr;
  ASSERT_TRUE(chunk.GetStart(second));
  EXPECT_EQ(second, first);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(second[i], 0) << i;
  // An attached window of that length gets a block of its own.
  unsigned char outside[32];
  memset(outside, 0x77, sizeof(outside));
  ASSERT_TRUE(chunk.AttachBuffer(outside, outside + 32, true));
  ASSERT_TRUE(chunk.AllocateBuffer(32, true));
  ASSERT_TRUE(chunk.GetStart(second));
  EXPECT_NE(second, outside);
  EXPECT_EQ(outside[0], 0x77);
  EXPECT_FALSE(chunk.AllocateBuffer(0, true));
  EXPECT_EQ(chunk.GetSize(true), 32u) << "n 0 leaves the window as it was";
}

TEST(StreamIO, FindChunkKeepsAnOwnedWindow) {
  RiffBuilder b;
  b.Chunk("RIFF", 4 + 8 + 4).Id("AVI ").Plain("JUNK", 4);
  CRiffChunkBase chunk(static_cast<uint32_t>(b.Size()));
  unsigned char *start = nullptr;
  ASSERT_TRUE(chunk.GetStart(start));
  memcpy(start, b.Begin(), b.Size());
  uint32_t offset = 0;
  // The search skips 8 header bytes and the 4-byte form type, so "JUNK" is found at 12.
  ASSERT_TRUE(chunk.FindChunk(kCodeJunk, offset, 0xFFFFFFFFu));
  EXPECT_EQ(offset, 12u);
  unsigned char *after = nullptr;
  ASSERT_TRUE(chunk.GetStart(after));
  EXPECT_EQ(after, start);
  EXPECT_TRUE(chunk.IsType(kCodeRiff, kCodeAvi));
  // The block is still owned: ASan reports a leak or a double free otherwise.
}
