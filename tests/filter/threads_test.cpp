// Samples on one thread, stream calls on a second, state changes and
// parameters on a third, many times over: no deadlock, and (under
// ThreadSanitizer) no data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dshow/mem_allocator.h"
#include "writer_fixture.h"

namespace {

using ThreadsTest = WriterTest;

// Three threads share one writer that is named, connected and running before they start. One
// delivers samples through IMemInputPin, one works the pin's IStream, and one cycles the filter's
// state and the parameters for 300 rounds, then sets the flag that ends the other two. Most
// results inside the loops are ignored, because a call may meet any state. Afterwards a
// single-threaded pass checks that the writer still works.
TEST_F(ThreadsTest, SamplesStreamCallsAndStateChangesInterleaveSafely) {
  ASSERT_EQ(NameSmall("movie.mpg"), S_OK);
  ASSERT_EQ(ConnectPassThrough(), S_OK);
  ASSERT_EQ(filter->Run(0), S_OK);

  // The sample thread's own allocator: the pin's allocator goes with every
  // Stop, which is the state thread's business.
  CMemAllocator *allocator = MakeObject<CMemAllocator>("samples", nullptr);
  // Two buffers of 300000 bytes, the largest entry in the sizes table below, so every copy fits.
  ALLOCATOR_PROPERTIES request{2, 300000, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(Pin()->NonDelegatingQueryInterface(IID_IMemInputPin, input.OutVoid()), S_OK);
  IStream *stream = Stream();
  ASSERT_NE(stream, nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> samples{0}, streamCalls{0}, changes{0};
  std::thread sampleThread([&] {
    const size_t sizes[] = {1, 10000, 65536, 300000, 16384};
    const std::string bytes = Pattern(300000);
    for (int i = 0; !done; ++i) {
      IMediaSample *sample = nullptr;
      if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) break;
      BYTE *buffer = nullptr;
      sample->GetPointer(&buffer);
      const size_t n = sizes[i % 5];
      memcpy(buffer, bytes.data(), n);
      sample->SetActualDataLength(static_cast<LONG>(n));
      input->Receive(sample);
      sample->Release();
      if (i % 50 == 0) Pin()->EndOfStream();
      ++samples;
    }
  });
  std::thread streamThread([&] {
    char buffer[4096];
    for (int i = 0; !done; ++i) {
      LARGE_INTEGER d;
      d.QuadPart = 0;
      ULARGE_INTEGER at{};
      // With a displacement of 0, even rounds only ask for the position and odd rounds move to the
      // end.
      stream->Seek(d, i % 2 == 0 ? STREAM_SEEK_CUR : STREAM_SEEK_END, &at);
      ULONG n = 0;
      stream->Read(buffer, sizeof buffer, &n);
      if (i % 7 == 0) stream->Write(buffer, 100, &n);
      STATSTG stat{};
      if (stream->Stat(&stat, STATFLAG_DEFAULT) == S_OK) CoTaskMemFree(stat.pwcsName);
      if (i % 11 == 0) stream->Commit(0);
      ++streamCalls;
    }
  });
  std::thread stateThread([&] {
    for (int i = 0; i < 300; ++i) {
      switch (i % 4) {
        case 0: filter->Stop(); break;
        case 1: filter->Pause(); break;
        case 2: filter->Run(0); break;
        default: writer->Flush(); break;
      }
      // Cycles through the minimum, 1 MiB above it and 2 MiB above it. The setter takes the
      // address of this variable, not its value.
      int64_t boundary = kMinimumBoundary + (i % 3) * 0x100000;
      writer->SetParameter(kParamBoundary, reinterpret_cast<ULONG_PTR>(&boundary));
      DWORD flag = 0;
      writer->GetParameter(kParamExtendedAccess, &flag);
      writer->SetParameter(kParamStreamFormatOverride, 0);  // connected: refused
      LPOLESTR name = nullptr;
      writer->GetCurFile(&name, nullptr);
      CoTaskMemFree(name);
      ++changes;
      std::this_thread::yield();
    }
    done = true;
  });
  // Joined first because this thread alone sets the flag the other loops wait for.
  stateThread.join();
  sampleThread.join();
  streamThread.join();
  EXPECT_EQ(changes, 300);
  EXPECT_GT(samples, 0);
  EXPECT_GT(streamCalls, 0);

  // The writer still works: a clean pass writes what it is given.
  ASSERT_EQ(filter->Stop(), S_OK);
  ASSERT_EQ(filter->Stop(), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  const std::string bytes = Pattern(100000, 3);
  ASSERT_EQ(Deliver(bytes), S_OK);
  ASSERT_EQ(graph->Stop(), S_OK);
  // Equality shows that the new run began the file afresh, with nothing left over from the
  // threads.
  EXPECT_TRUE(ReadWholeFile(dir.File("movie.mpg")) == bytes);
  allocator->Decommit();
  allocator->Release();
}

}  // namespace
