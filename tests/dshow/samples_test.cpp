/*
 * Sends data from the source's output pin to the renderer's input pin inside a test graph and
 * checks what arrives. Samples that the renderer accepts are recorded and read back through
 * Received(). The answer to a delivery depends on the state: it needs a committed allocator, which
 * Pause or Run brings, a flush turns samples away, and a stopped pin refuses them. Further tests
 * follow the end of the stream and the events that the graph records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_fixture.h"

namespace {
class SamplesTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_EQ(ConnectStream(), S_OK);
  }
  std::vector<ReceivedSample> &Received() { return renderer->Input()->samples; }
};

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on, and at i = 37 it is 262 - 256 = 6.
// Neighbouring bytes differ, so shifted data shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

TEST_F(SamplesTest, SamplesOfChosenSizesArriveWhole) {
  ASSERT_EQ(graph->Run(), S_OK);
  const size_t sizes[] = {1, 10000, 65536, 1 << 20};
  for (size_t size : sizes) {
    const std::string bytes = Pattern(size);
    EXPECT_EQ(source->Pin()->Deliver(bytes.data(), static_cast<LONG>(size)), S_OK) << size;
  }
  ASSERT_EQ(Received().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Received()[i].bytes, Pattern(sizes[i])) << sizes[i];
    EXPECT_EQ(Received()[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
  }
  // A sample of 1 << 20 bytes has just passed; one byte more exceeds the buffer, and nothing
  // reaches the renderer.
  const std::string tooBig = Pattern((1 << 20) + 1);
  EXPECT_EQ(source->Pin()->Deliver(tooBig.data(), static_cast<LONG>(tooBig.size())),
            VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(Received().size(), 4u);
}

TEST_F(SamplesTest, TimesTravelWithTheSample) {
  ASSERT_EQ(graph->Run(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverAt("abc", 3, 0x123456, 0x123459), S_OK);
  // This start needs more than 32 bits; cut to 32 it would read 0.
  EXPECT_EQ(source->Pin()->DeliverAt("de", 2, 0x100000000LL, 0x100000002LL), S_OK);
  ASSERT_EQ(Received().size(), 2u);
  EXPECT_EQ(Received()[0].timeResult, S_OK);
  EXPECT_EQ(Received()[0].start, 0x123456);
  EXPECT_EQ(Received()[0].stop, 0x123459);
  EXPECT_EQ(Received()[1].start, 0x100000000LL);
}

TEST_F(SamplesTest, StreamingCheckOfTheInputPin) {
  const char byte = 'x';
  EXPECT_EQ(source->Pin()->Deliver(&byte, 1), VFW_E_NOT_COMMITTED);  // allocator not committed
  ASSERT_EQ(graph->Pause(), S_OK);
  EXPECT_EQ(source->Pin()->Deliver(&byte, 1), S_OK);
  EXPECT_EQ(source->Pin()->DeliverBeginFlush(), S_OK);
  EXPECT_EQ(source->Pin()->Deliver(&byte, 1), S_FALSE);
  EXPECT_EQ(source->Pin()->DeliverEndFlush(), S_OK);
  EXPECT_EQ(source->Pin()->Deliver(&byte, 1), S_OK);
  renderer->Input()->SetRuntimeError();
  EXPECT_EQ(source->Pin()->Deliver(&byte, 1), VFW_E_RUNTIME_ERROR);
  // The two are the deliveries after Pause and after the end of the flush; the refused ones left
  // no record.
  EXPECT_EQ(Received().size(), 2u);

  // Stopped: the pin refuses a sample taken before the stop.
  IMediaSample *sample = nullptr;
  ASSERT_EQ(source->Pin()->GetDeliveryBuffer(&sample), S_OK);
  // Just the renderer stops, and the sample was taken beforehand, so the refusal comes from its
  // pin and not from getting a buffer.
  ASSERT_EQ(renderer->Stop(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverSample(sample), VFW_E_WRONG_STATE);
  sample->Release();
}

TEST_F(SamplesTest, ReceiveMultipleStopsAtTheFirstRefusal) {
  ALLOCATOR_PROPERTIES request{3, 16, 1, 0};
  // Buffers are agreed on when the pins connect, so the new request needs a new connection. It
  // asks for three because the test holds three samples at once.
  ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
  ASSERT_EQ(graph->Disconnect(renderer->Input()), S_OK);
  source->Pin()->SetAllocatorRequest(request);
  ASSERT_EQ(ConnectStream(), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  IMediaSample *samples[3] = {};
  for (IMediaSample *&sample : samples) ASSERT_EQ(source->Pin()->GetDeliveryBuffer(&sample), S_OK);
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(renderer->Input()->QueryInterface(IID_IMemInputPin, input.OutVoid()), S_OK);
  LONG processed = -1;
  EXPECT_EQ(input->ReceiveMultiple(samples, 3, &processed), S_OK);
  EXPECT_EQ(processed, 3);
  renderer->Input()->BeginFlush();
  // The pin is flushing, so the first sample is refused and `processed` is set to 0 instead of
  // staying at 3.
  EXPECT_EQ(input->ReceiveMultiple(samples, 3, &processed), S_FALSE);
  EXPECT_EQ(processed, 0);
  for (IMediaSample *sample : samples) sample->Release();
  EXPECT_EQ(Received().size(), 3u);
}

TEST_F(SamplesTest, EndOfStreamRaisesCompleteOncePerRun) {
  ASSERT_EQ(graph->Run(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 1);
  EXPECT_TRUE(renderer->Input()->AtEndOfStream());

  // A new run after a stop starts a new stream.
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), VFW_E_WRONG_STATE);
  ASSERT_EQ(graph->Run(), S_OK);
  EXPECT_FALSE(renderer->Input()->AtEndOfStream());
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  // Events add up across runs, one from each.
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 2);
}

TEST_F(SamplesTest, EndOfStreamWhilePausedCompletesAtRun) {
  ASSERT_EQ(graph->Pause(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 0);
  // The end reached while paused is kept, and Run raises the event for it.
  ASSERT_EQ(graph->Run(), S_OK);
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 1);

  // A flush forgets the end; while flushing the end is not taken.
  ASSERT_EQ(graph->Pause(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverBeginFlush(), S_OK);
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_FALSE);
  EXPECT_EQ(source->Pin()->DeliverEndFlush(), S_OK);
  EXPECT_FALSE(renderer->Input()->AtEndOfStream());
  ASSERT_EQ(graph->Run(), S_OK);
  // Still the one event from before: the flush dropped the stored end, so this Run had nothing to
  // report.
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 1);
}

TEST_F(SamplesTest, RecordedEventParametersInTaskMemoryAreFreedByTheGraph) {
  void *block = CoTaskMemAlloc(260);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(renderer->NotifyEvent(0xC040, 1, reinterpret_cast<LONG_PTR>(block)), S_OK);
  EXPECT_EQ(renderer->NotifyEvent(EC_USER, 2, 3), S_OK);
  // Frees the block and zeroes param2. The choice goes by event code, so the EC_USER event, whose
  // 3 is a plain number and not a pointer, is left alone.
  graph->FreeParam2OfEvents(0xC040);
  const std::vector<RecordedEvent> events = graph->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].param2, 0);
  EXPECT_EQ(events[1].param2, 3);
  graph->ClearEvents();
  EXPECT_EQ(graph->EventCount(EC_USER), 0);
}
}  // namespace
