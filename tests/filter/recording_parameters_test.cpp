// The writer's own recording parameters: 0x504, the longest a volume lasts,
// and 0x505, a request for a new volume, through ITavwriter as a
// DirectShow host sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/pack/ts_builder.h"
#include "writer_fixture.h"

namespace {

using RecordingParametersTest = WriterTest;

TEST_F(RecordingParametersTest, TheVolumeDurationReadsBackAndBadValuesAreRefused) {
  int64_t duration = -7;
  ASSERT_EQ(writer->GetParameter(kParamMaxVolumeDuration, &duration), S_OK);
  EXPECT_EQ(0, duration);  // no limit until a host sets one
  ASSERT_EQ(Param(kParamMaxVolumeDuration, 600 * 10000000ll), S_OK);
  ASSERT_EQ(writer->GetParameter(kParamMaxVolumeDuration, &duration), S_OK);
  EXPECT_EQ(600 * 10000000ll, duration);
  EXPECT_EQ(Param(kParamMaxVolumeDuration, -1), E_INVALIDARG);
  EXPECT_EQ(writer->SetParameter(kParamMaxVolumeDuration, 0), E_POINTER);
  ASSERT_EQ(writer->GetParameter(kParamMaxVolumeDuration, &duration), S_OK);
  EXPECT_EQ(600 * 10000000ll, duration);  // unchanged by the refusals
  EXPECT_EQ(writer->GetParameter(kParamSplitRequest, &duration), E_NOTIMPL);
}

// The request holds from the bytes the sink took so far, those still staged
// included: a random-access point among them does not answer it.
TEST_F(RecordingParametersTest, ASplitRequestCutsAtTheFirstRandomAccessPointOfTheBytesAfterIt) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  std::vector<size_t> idrAt;
  for (int i = 0; i < 40; ++i) {
    const bool idr = i % 4 == 0;
    if (idr) idrAt.push_back(ts.bytes.size());
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(idr, idr, 3000), idr);
  }
  const std::string stream(ts.bytes.begin(), ts.bytes.end());
  ASSERT_EQ(NameSmall("rec.ts"), S_OK);
  ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  // Samples of 6000 bytes: the ring keeps up to 16 KiB of them staged.
  const size_t requestAfter = 48000;
  for (size_t at = 0; at < stream.size(); at += 6000) {
    if (at == requestAfter) {
      EXPECT_NE(0u, writer->StagedBytes());
      ASSERT_EQ(writer->SetParameter(kParamSplitRequest, 0), S_OK);
    }
    ASSERT_EQ(Deliver(stream.substr(at, 6000)), S_OK);
  }
  ASSERT_EQ(graph->Stop(), S_OK);
  ASSERT_EQ(1u, VolumeEventNames().size());
  const size_t next = *std::lower_bound(idrAt.begin(), idrAt.end(), requestAfter);
  const std::string first = ReadWholeFile(dir.File("rec.ts"));
  EXPECT_EQ(next, first.size());
  EXPECT_EQ(stream.substr(0, next), first);
}

}  // namespace
