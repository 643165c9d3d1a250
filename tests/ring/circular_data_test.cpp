/*
 * Tests the byte ring that feeds a writer: how much it accepts, how compaction keeps the stored
 * bytes contiguous, and when its two events fire. Put adds bytes and signals data, Consume drops
 * them and signals space. The events reset themselves, so a test that checks one first polls it to
 * clear the initial signal.
 */
#include "filter/circular_data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kSinkCapacity = 0x40000;

// A zero timeout polls without blocking. A successful poll also uses up the signal, which is why
// some tests call this and ignore the result.
bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

std::vector<unsigned char> Pattern(size_t n) {
  std::vector<unsigned char> bytes(n);
  // i * 7 alone repeats every 256 bytes; the i / 251 term breaks that, so byte 0 is 0 but byte 256
  // is 1 and a block shifted by 256 would show.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

}  // namespace

TEST(CircularData, NewRingIsEmptyWithBothEventsSignalledOnce) {
  CCircularDataT<unsigned char> ring(kSinkCapacity);
  ring.SetCompacting(true);
  EXPECT_TRUE(ring.IsCompacting());
  EXPECT_EQ(ring.GetUsed(), 0u);
  EXPECT_EQ(ring.GetFree(), kSinkCapacity - 1);
  EXPECT_EQ(ring.GetReadIndex(), 0u);
  EXPECT_EQ(ring.GetWriteIndex(), 0u);
  ASSERT_NE(ring.GetSpaceEvent(), nullptr);
  ASSERT_NE(ring.GetDataEvent(), nullptr);
  // Auto-reset: each event releases one wait, then is clear.
  EXPECT_TRUE(Signalled(ring.GetSpaceEvent()));
  EXPECT_FALSE(Signalled(ring.GetSpaceEvent()));
  EXPECT_TRUE(Signalled(ring.GetDataEvent()));
  EXPECT_FALSE(Signalled(ring.GetDataEvent()));
}

TEST(CircularData, TakesAtMostCapacityMinusOne) {
  CCircularDataT<unsigned char> ring(kSinkCapacity);
  ring.SetCompacting(true);
  std::vector<unsigned char> data = Pattern(300000);
  // One slot stays free, so a ring of 262144 takes 262143 bytes; the rest is left to the caller,
  // who learns it from the return value.
  EXPECT_EQ(ring.Put(data.data(), 300000), 262143u);
  EXPECT_EQ(ring.GetUsed(), 262143u);
  EXPECT_EQ(ring.GetFree(), 0u);
  EXPECT_EQ(ring.Put(data.data(), 10), 0u);
  EXPECT_EQ(memcmp(ring.GetStorage(), data.data(), 262143), 0);
}

TEST(CircularData, PutSignalsDataAndNullPutsNothing) {
  CCircularDataT<unsigned char> ring(64);
  Signalled(ring.GetDataEvent());
  Signalled(ring.GetSpaceEvent());
  EXPECT_EQ(ring.Put(nullptr, 10), 0u);
  EXPECT_EQ(ring.GetUsed(), 0u);
  unsigned char byte = 1;
  EXPECT_EQ(ring.Put(&byte, 1), 1u);
  EXPECT_TRUE(Signalled(ring.GetDataEvent()));
  EXPECT_FALSE(Signalled(ring.GetSpaceEvent()));
}

TEST(CircularData, ConsumeMovesTheTailToTheStart) {
  CCircularDataT<unsigned char> ring(kSinkCapacity);
  ring.SetCompacting(true);
  std::vector<unsigned char> data = Pattern(20000);
  ASSERT_EQ(ring.Put(data.data(), 20000), 20000u);
  Signalled(ring.GetSpaceEvent());
  // Compacting moves the remaining 1000 bytes to the front, so reading restarts at 0 and writing
  // continues at 1000.
  ring.Consume(19000);
  EXPECT_TRUE(Signalled(ring.GetSpaceEvent()));
  EXPECT_EQ(ring.GetReadIndex(), 0u);
  EXPECT_EQ(ring.GetWriteIndex(), 1000u);
  EXPECT_EQ(ring.GetUsed(), 1000u);
  EXPECT_EQ(memcmp(ring.GetStorage(), data.data() + 19000, 1000), 0);
  // New bytes go behind the tail, so the block stays in stream order.
  ASSERT_EQ(ring.Put(data.data(), 500), 500u);
  EXPECT_EQ(memcmp(ring.GetStorage() + 1000, data.data(), 500), 0);
}

TEST(CircularData, ConsumeBeyondUsedEmptiesAndZeroStillSignals) {
  CCircularDataT<unsigned char> ring(1024);
  std::vector<unsigned char> data = Pattern(100);
  ring.Put(data.data(), 100);
  Signalled(ring.GetSpaceEvent());
  // Consuming nothing leaves the data alone but still wakes a waiter for space.
  ring.Consume(0);
  EXPECT_EQ(ring.GetUsed(), 100u);
  EXPECT_TRUE(Signalled(ring.GetSpaceEvent()));
  EXPECT_EQ(memcmp(ring.GetStorage(), data.data(), 100), 0);
  // More than the 100 bytes stored is cut down to what is there.
  ring.Consume(5000);
  EXPECT_EQ(ring.GetUsed(), 0u);
  EXPECT_EQ(ring.GetFree(), 1023u);
}

TEST(CircularData, SinkCycleKeepsEveryByteInOrder) {
  // Put samples, commit whenever 16 KiB are staged, accept a varying part of
  // each commit (as a file that splits at pack boundaries would), then drain.
  CCircularDataT<unsigned char> ring(kSinkCapacity);
  ring.SetCompacting(true);
  std::vector<unsigned char> input = Pattern(1 << 20);
  std::vector<unsigned char> output;
  size_t fed = 0;
  uint32_t step = 0;
  // Copies from the start of the storage, which is right only while compacting keeps the read
  // index at 0. The lock covers the copy and is released before Consume.
  auto commit = [&](uint32_t accept) {
    ring.Lock();
    uint32_t used = ring.GetUsed();
    uint32_t n = accept < used ? accept : used;
    output.insert(output.end(), ring.GetStorage(), ring.GetStorage() + n);
    ring.Unlock();
    ring.Consume(n);
  };
  while (fed < input.size()) {
    uint32_t sample = 1000 + (step * 3571) % 30000;
    if (sample > input.size() - fed) sample = static_cast<uint32_t>(input.size() - fed);
    uint32_t put = ring.Put(input.data() + fed, sample);
    fed += put;
    // Leaves up to 3999 bytes behind; with at least 16384 staged the subtraction cannot go below
    // zero.
    if (ring.GetUsed() >= 16384) commit(ring.GetUsed() - (step * 977) % 4000);
    ++step;
  }
  while (ring.GetUsed() != 0) commit(ring.GetUsed());
  EXPECT_EQ(output, input);
}

TEST(CircularData, ZeroCapacityTakesNothing) {
  CCircularDataT<unsigned char> ring(0);
  unsigned char byte = 0;
  // Capacity minus one would wrap here, so an empty ring of no size must report 0 free.
  EXPECT_EQ(ring.GetFree(), 0u);
  EXPECT_EQ(ring.Put(&byte, 1), 0u);
  ring.Consume(1);
  EXPECT_EQ(ring.GetUsed(), 0u);
}
