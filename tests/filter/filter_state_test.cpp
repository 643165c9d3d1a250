// The filter object's states and the pin's sample path.
#include <gtest/gtest.h>

#include "dshow/mem_allocator.h"
#include "writer_fixture.h"

namespace {

// Open() takes a nonzero volume count as the sign of an open output. The tests compare it with
// State() because the two can part: after the end of the stream the filter runs with nothing open,
// and an AVI can stay open in a stopped filter.
class FilterStateTest : public WriterTest {
 protected:
  // Names the output before connecting and leaves the filter stopped, so the test decides when the
  // file is opened.
  void Named(const GUID &sub = MEDIASUBTYPE_MPEG2_TRANSPORT) {
    ASSERT_EQ(Name(dir.File("movie.mpg")), S_OK);
    ASSERT_EQ(Connect(MEDIATYPE_Stream, sub), S_OK);
  }
  FILTER_STATE State() {
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    return state;
  }
  bool Open() { return writer->File().VolumeCount() != 0; }
};

TEST_F(FilterStateTest, OnePinNamedInput) {
  EXPECT_EQ(writer->Filter()->GetPinCount(), 1);
  EXPECT_EQ(writer->Filter()->GetPin(0), static_cast<CBasePin *>(Pin()));
  EXPECT_EQ(writer->Filter()->GetPin(1), nullptr);
  EXPECT_EQ(writer->Filter()->GetPin(-1), nullptr);
  ComPtr<IPin> found;
  ASSERT_EQ(filter->FindPin(OLESTR("Input"), found.Out()), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IPin *>(Pin()));
  // S_FALSE is the definite answer that Receive does not block.
  EXPECT_EQ(Pin()->ReceiveCanBlock(), S_FALSE);
  EXPECT_EQ(Pin()->NewSegment(0, 10, 1.0), S_OK);
}

TEST_F(FilterStateTest, RunOpensOncePauseFromRunningKeepsTheOutputStopClosesIt) {
  Named();
  EXPECT_FALSE(Open());
  ASSERT_EQ(graph->Run(), S_OK);
  EXPECT_TRUE(Open());
  EXPECT_FALSE(writer->EndSeen());
  const std::string first = Pattern(20000, 1);
  ASSERT_EQ(Deliver(first), S_OK);
  ASSERT_EQ(filter->Pause(), S_OK);  // from running
  EXPECT_EQ(State(), State_Paused);
  ASSERT_EQ(Deliver(first), S_OK);
  // Both samples count, 2 x 20000 bytes; an output created anew by the pause would hold only the
  // second.
  EXPECT_EQ(writer->File().LogicalSize(), 40000);  // not reopened

  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_FALSE(Open());
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), first + first);
  EXPECT_EQ(Deliver(first), VFW_E_NOT_COMMITTED);  // the allocator went with the stop

  // Pause from stopped creates the file anew.
  ASSERT_EQ(graph->Pause(), S_OK);
  EXPECT_TRUE(Open());
  // The 40000 bytes of the first run are gone: opening the same name again empties the file.
  EXPECT_EQ(FileSize(dir.File("movie.mpg")), 0);
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  ASSERT_EQ(filter->Stop(), S_OK);  // stopped: the handling runs again, harmlessly
}

TEST_F(FilterStateTest, EndOfStreamClosesTheOutputAndStopStopsTheFilter) {
  Named();
  ASSERT_EQ(graph->Run(), S_OK);
  const std::string bytes = Pattern(5000);
  ASSERT_EQ(Deliver(bytes), S_OK);
  // All 5000 bytes are still in memory here, so finding them in the file below proves that the end
  // of the stream drains before it closes.
  EXPECT_EQ(writer->StagedBytes(), 5000u);
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_FALSE(Open());
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), bytes);  // drained first
  EXPECT_EQ(State(), State_Running);
  EXPECT_TRUE(writer->EndSeen());
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 1);
  EXPECT_EQ(Deliver(bytes), S_OK);  // nothing open: dropped
  EXPECT_EQ(writer->StagedBytes(), 0u);
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  // The stop after the close neither empties the file nor adds the dropped sample to it.
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), bytes);
}

TEST_F(FilterStateTest, ASecondEndOfStreamStopsTheFilter) {
  Named();
  ASSERT_EQ(graph->Run(), S_OK);
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(State(), State_Running);
  // The first end closed the output and left the filter running. The second is also answered S_OK,
  // but it stops the filter and sends no further EC_COMPLETE.
  EXPECT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(State(), State_Stopped);
  EXPECT_EQ(graph->EventCount(EC_COMPLETE), 1);
  // Delivered to a stopped filter, it still answers the streaming check.
  EXPECT_EQ(Pin()->EndOfStream(), VFW_E_WRONG_STATE);
}

TEST_F(FilterStateTest, AnAviOutputWithoutItsMainHeaderStaysOpenAfterStop) {
  Named(MEDIASUBTYPE_Avi);
  ASSERT_EQ(graph->Run(), S_OK);
  ASSERT_EQ(Deliver(Pattern(100)), S_OK);
  IMediaSample *sample = nullptr;
  // The buffer must be taken before the stop, since a stopped filter's allocator hands out none.
  // Receive can then be called directly with a valid sample.
  ASSERT_EQ(source->Pin()->GetDeliveryBuffer(&sample), S_OK);
  ASSERT_EQ(filter->Stop(), S_OK);
  EXPECT_TRUE(Open());
  EXPECT_EQ(Pin()->Receive(sample), E_FAIL);  // stopped with the output open
  sample->Release();
}

TEST_F(FilterStateTest, SamplesBeforeTheOutputOpensAreDropped) {
  ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);  // no name: nothing to open
  EXPECT_FALSE(Open());
  // Dropping is not a failure: the source gets S_OK for all 20000 bytes and can go on streaming.
  EXPECT_EQ(Deliver(Pattern(20000)), S_OK);
  EXPECT_EQ(Pin()->Receive(nullptr), E_POINTER);
  ASSERT_EQ(graph->Stop(), S_OK);
  // Asked directly, the opening reports the missing name, which Run above did not.
  EXPECT_EQ(writer->OpenOutput(), kNoNameAnswer);
}

}  // namespace
