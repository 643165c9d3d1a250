/*
 * Checks a byte buffer that is filled behind its contents with Put and emptied from its start with
 * Consume. Each test makes its own buffer, so nothing carries over between them. Contents are
 * compared with a computed pattern as well as counted, which shows bytes that were lost, repeated
 * or moved. A buffer of non-zero capacity holds at most one byte less than that capacity.
 */
#include "filter/staging_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kSinkCapacity = 0x40000;

std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> bytes(n);
  // Without i / 251 the bytes would repeat every 256 positions, and data shifted by 256 would
  // compare equal. With it byte 0 is 0, while byte 256 is 1792 + 1, cut to 1.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 251);
  return bytes;
}

}  // namespace

TEST(StagingBuffer, NewBufferIsEmptyWithRoomForCapacityMinusOne) {
  CStagingBuffer buffer(kSinkCapacity);
  EXPECT_EQ(buffer.GetCapacity(), kSinkCapacity);
  EXPECT_EQ(buffer.GetUsed(), 0u);
  EXPECT_EQ(buffer.GetFree(), kSinkCapacity - 1);
}

TEST(StagingBuffer, TakesAtMostCapacityMinusOne) {
  CStagingBuffer buffer(kSinkCapacity);
  std::vector<BYTE> data = Pattern(300000);
  // 0x40000 is 262144, so 262143 bytes fit and the other 37857 are refused. Put answers with the
  // count it took.
  EXPECT_EQ(buffer.Put(data.data(), 300000), 262143u);
  EXPECT_EQ(buffer.GetUsed(), 262143u);
  EXPECT_EQ(buffer.GetFree(), 0u);
  EXPECT_EQ(buffer.Put(data.data(), 10), 0u);
  EXPECT_EQ(memcmp(buffer.GetStorage(), data.data(), 262143), 0);
}

TEST(StagingBuffer, NullPutsNothing) {
  CStagingBuffer buffer(64);
  EXPECT_EQ(buffer.Put(nullptr, 10), 0u);
  EXPECT_EQ(buffer.GetUsed(), 0u);
  BYTE byte = 1;
  EXPECT_EQ(buffer.Put(&byte, 1), 1u);
  EXPECT_EQ(buffer.GetUsed(), 1u);
  EXPECT_EQ(buffer.GetFree(), 62u);
}

TEST(StagingBuffer, ConsumeMovesTheTailToTheStart) {
  CStagingBuffer buffer(kSinkCapacity);
  std::vector<BYTE> data = Pattern(20000);
  ASSERT_EQ(buffer.Put(data.data(), 20000), 20000u);
  buffer.Consume(19000);
  EXPECT_EQ(buffer.GetUsed(), 1000u);
  EXPECT_EQ(buffer.GetFree(), kSinkCapacity - 1001);
  EXPECT_EQ(memcmp(buffer.GetStorage(), data.data() + 19000, 1000), 0);
  // New bytes go behind the tail, so the block stays in stream order.
  ASSERT_EQ(buffer.Put(data.data(), 500), 500u);
  EXPECT_EQ(buffer.GetUsed(), 1500u);
  EXPECT_EQ(memcmp(buffer.GetStorage() + 1000, data.data(), 500), 0);
}

TEST(StagingBuffer, ConsumeOfNothingKeepsAndBeyondUsedEmpties) {
  CStagingBuffer buffer(1024);
  std::vector<BYTE> data = Pattern(100);
  buffer.Put(data.data(), 100);
  buffer.Consume(0);
  EXPECT_EQ(buffer.GetUsed(), 100u);
  EXPECT_EQ(memcmp(buffer.GetStorage(), data.data(), 100), 0);
  // Asking for more than is held, here 5000 of 100, empties the buffer instead of wrapping the
  // unsigned count.
  buffer.Consume(5000);
  EXPECT_EQ(buffer.GetUsed(), 0u);
  EXPECT_EQ(buffer.GetFree(), 1023u);
}

TEST(StagingBuffer, SinkCycleKeepsEveryByteInOrder) {
  // Put samples, commit whenever 16 KiB are staged, accept a varying part of
  // each commit (as a file that splits at pack boundaries would), then drain.
  CStagingBuffer buffer(kSinkCapacity);
  std::vector<BYTE> input = Pattern(1 << 20);
  std::vector<BYTE> output;
  size_t fed = 0;
  uint32_t step = 0;
  auto commit = [&](uint32_t accept) {
    buffer.Lock();
    uint32_t used = buffer.GetUsed();
    uint32_t n = accept < used ? accept : used;
    output.insert(output.end(), buffer.GetStorage(), buffer.GetStorage() + n);
    buffer.Unlock();
    // Consume moves the remaining bytes to the start of the storage, so the copy above has to be
    // finished first.
    buffer.Consume(n);
  };
  while (fed < input.size()) {
    uint32_t sample = 1000 + (step * 3571) % 30000;
    if (sample > input.size() - fed) sample = static_cast<uint32_t>(input.size() - fed);
    uint32_t put = buffer.Put(input.data() + fed, sample);
    fed += put;
    // Steps 0 to 2 stage 13713 bytes. Step 3 adds 11713, and of those 25426 it commits all but
    // 2931. The part held back is below 4000, so the subtraction cannot go under zero.
    if (buffer.GetUsed() >= 16384) commit(buffer.GetUsed() - (step * 977) % 4000);
    ++step;
  }
  while (buffer.GetUsed() != 0) commit(buffer.GetUsed());
  EXPECT_EQ(output, input);
}

TEST(StagingBuffer, ZeroCapacityTakesNothing) {
  CStagingBuffer buffer(0);
  BYTE byte = 0;
  EXPECT_EQ(buffer.GetCapacity(), 0u);
  EXPECT_EQ(buffer.GetFree(), 0u);
  EXPECT_EQ(buffer.Put(&byte, 1), 0u);
  buffer.Consume(1);
  EXPECT_EQ(buffer.GetUsed(), 0u);
}
