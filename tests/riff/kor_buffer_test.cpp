/*
 * Checks that growing a buffer keeps its bytes, that a smaller request leaves the capacity alone,
 * and that a failed request leaves the old block in place.
 */
#include "riff/kor_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(KorByteBuffer, GrowsToExactlyWhatIsNeededAndKeepsContents) {
  CKorByteBuffer buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  ASSERT_TRUE(buffer.Reserve(10));
  EXPECT_EQ(buffer.GetCapacity(), 10u);
  memcpy(buffer.GetData(), "0123456789", 10);
  ASSERT_TRUE(buffer.Reserve(5));
  EXPECT_EQ(buffer.GetCapacity(), 10u);
  ASSERT_TRUE(buffer.Reserve(1000));
  EXPECT_EQ(buffer.GetCapacity(), 1000u);
  EXPECT_EQ(memcmp(buffer.GetData(), "0123456789", 10), 0);
}

TEST(KorByteBuffer, FailedGrowthKeepsTheBlock) {
  CKorByteBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(16));
  unsigned char *before = buffer.GetData();
  EXPECT_FALSE(buffer.Reserve(~0ull));
  EXPECT_EQ(buffer.GetData(), before);
  EXPECT_EQ(buffer.GetCapacity(), 16u);
}

TEST(KorBasicBuffer, GrowthStepRoundsUp) {
  // Capacity is in bytes: 4 elements round up to 8, and 8 * 4 = 32; 9 round up to 16, giving 64.
  CKorBasicBuffer<uint32_t, 4, 8> words;
  EXPECT_EQ(words.GetCapacity(), 32u) << "4 elements rounded up to 8";
  ASSERT_TRUE(words.Reserve(9));
  EXPECT_EQ(words.GetCapacity(), 64u);
}
