/*
 * Exercises CMemAllocator through its COM calls: sizes are set, the pool is committed, samples are
 * taken with GetBuffer and go back on Release. The fixture makes a fresh allocator for each test
 * and drops it afterwards. The tests follow the order SetProperties, Commit, GetBuffer, Decommit
 * and check what is returned when a step comes out of turn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "com_ptr.h"
#include "dshow/mem_allocator.h"

namespace {
class MemAllocatorTest : public ObjectCountTest {
 protected:
  void SetUp() override {
    ObjectCountTest::SetUp();
    allocator = MakeObject<CMemAllocator>(nullptr, nullptr);
  }
  void TearDown() override {
    // The allocator goes while the base fixture is still set up, the reverse of the order in
    // SetUp.
    allocator->Release();
    ObjectCountTest::TearDown();
  }
  // The defaults ask for byte alignment and no prefix. What the allocator reports in `actual` is
  // discarded; callers see just the HRESULT.
  HRESULT Configure(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{buffers, size, align, prefix};
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&request, &actual);
  }
  CMemAllocator *allocator = nullptr;
};

TEST_F(MemAllocatorTest, PropertiesAreCheckedAndFixedWhileCommitted) {
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  // Alignments 3 and 0 are refused, while 1 and 64, both powers of two, are accepted.
  EXPECT_EQ(Configure(1, 100, 3), VFW_E_BADALIGN);
  EXPECT_EQ(Configure(1, 100, 0), VFW_E_BADALIGN);
  ASSERT_EQ(Configure(2, 100, 64, 8), S_OK);
  ALLOCATOR_PROPERTIES now{};
  ASSERT_EQ(allocator->GetProperties(&now), S_OK);
  EXPECT_EQ(now.cBuffers, 2);
  EXPECT_EQ(now.cbBuffer, 100);
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(Configure(2, 200), VFW_E_ALREADY_COMMITTED);
  IMediaSample *sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  BYTE *buffer = nullptr;
  ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
  EXPECT_EQ(sample->GetSize(), 100);
  ASSERT_EQ(allocator->Decommit(), S_OK);
  // Decommit succeeds with a sample still out, but new properties have to wait until that sample
  // is released.
  EXPECT_EQ(Configure(2, 200), VFW_E_BUFFERS_OUTSTANDING);
  sample->Release();
  EXPECT_EQ(Configure(2, 200), S_OK);
}

TEST_F(MemAllocatorTest, PoolRunsDryAndRefills) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample *first = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  IMediaSample *second = nullptr;
  // The one buffer is taken, so a plain GetBuffer would block here; AM_GBF_NOWAIT turns the wait
  // into VFW_E_TIMEOUT.
  EXPECT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(allocator->Outstanding(), 1);
  first->Release();
  EXPECT_EQ(allocator->Outstanding(), 0);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
  EXPECT_EQ(second, first);  // the same buffer came back
  second->Release();
}

TEST_F(MemAllocatorTest, DecommitWakesAWaitingGetBuffer) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample *held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  HRESULT waited = S_OK;
  std::thread waiter([&] {
    IMediaSample *sample = nullptr;
    waited = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
  });
  // Gives the thread time to block in GetBuffer, so that Decommit meets a waiter.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(allocator->Decommit(), S_OK);
  // The other thread writes `waited`, so it may be read only after the join.
  waiter.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  held->Release();
}

TEST_F(MemAllocatorTest, SampleKeepsItsAllocatorAliveAndForgetsItsPropertiesOnReturn) {
  ASSERT_EQ(Configure(1, 16), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample *sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 5, stop = 9;
  EXPECT_EQ(sample->SetTime(&start, nullptr), S_OK);
  REFERENCE_TIME gotStart = 0, gotStop = 0;
  EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_S_NO_STOP_TIME);
  // With no stop time set, GetTime reports start + 1, here 5 + 1 = 6, and signals it with a
  // success code other than S_OK.
  EXPECT_EQ(gotStop, 6);
  EXPECT_EQ(sample->SetTime(&start, &stop), S_OK);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), S_OK);
  EXPECT_EQ(gotStop, 9);
  LONGLONG mediaStart = 1, mediaEnd = 2;
  EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(sample->SetMediaTime(&mediaStart, &mediaEnd), S_OK);
  EXPECT_EQ(sample->SetSyncPoint(TRUE), S_OK);
  EXPECT_EQ(sample->SetDiscontinuity(TRUE), S_OK);
  EXPECT_EQ(sample->SetActualDataLength(17), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(4), S_OK);
  AM_MEDIA_TYPE *type = nullptr;
  EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
  EXPECT_EQ(type, nullptr);

  // The caller drops the allocator; the sample still holds it.
  allocator->AddRef();
  // The two references left are the fixture's and the outstanding sample's.
  EXPECT_EQ(allocator->Release(), 2u);
  sample->Release();
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetTime(&gotStart, &gotStop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  // The length of 4 set earlier is gone: a reissued sample counts its whole 16-byte buffer as
  // data.
  EXPECT_EQ(sample->GetActualDataLength(), 16);
  sample->Release();
}
}  // namespace
