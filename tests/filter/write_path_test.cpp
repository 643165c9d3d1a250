// The streaming write: staging, the commit threshold, samples larger than
// the ring, roll-over events and the volume event's name block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "filter/volume_event.h"
#include "filter/warning_event.h"
#include "tests/pack/ps_builder.h"
#include "tests/testing/test_platform.h"
#include "writer_fixture.h"

namespace {

class WritePathTest : public WriterTest {
 protected:
  void Start(const std::string &file = "movie.mpg") {
    ASSERT_EQ(NameSmall(file), S_OK);
    ASSERT_EQ(ConnectPassThrough(), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
  }
  int64_t OnDisk() { return writer->File().LogicalSize(); }
};

struct ThresholdCase {
  std::vector<size_t> samples;
  int64_t committed;  // bytes the file has after the last sample
};

TEST_F(WritePathTest, StagedBytesAreCommittedFrom16384On) {
  const ThresholdCase cases[] = {
      {{16383}, 0},
      {{16384}, 16384},
      {{10000}, 0},
      {{10000, 10000}, 20000},  // one Write of both
      {{0}, 0},
      {{1, 16383}, 16384},
  };
  Start();
  for (const ThresholdCase &c : cases) {
    const int64_t before = OnDisk();
    ASSERT_EQ(writer->StagedBytes(), 0u);
    size_t total = 0;
    for (size_t size : c.samples) {
      EXPECT_EQ(Deliver(Pattern(size)), S_OK);
      total += size;
    }
    EXPECT_EQ(OnDisk() - before, c.committed) << c.samples.size() << " samples, first " << c.samples[0];
    EXPECT_EQ(writer->StagedBytes(), total - static_cast<size_t>(c.committed));
    ASSERT_EQ(writer->Flush(), S_OK);
  }
}

TEST_F(WritePathTest, ASampleLargerThanTheRingIsWrittenWhole) {
  Start();
  std::string all;
  for (size_t size : {size_t{300000}, size_t{1} << 20, size_t{262143}, size_t{262144}}) {
    const std::string bytes = Pattern(size, static_cast<unsigned>(size));
    ASSERT_EQ(Deliver(bytes), S_OK) << size;
    all += bytes;
    EXPECT_EQ(OnDisk() + writer->StagedBytes(), static_cast<int64_t>(all.size()));
    EXPECT_LT(writer->StagedBytes(), kCommitThreshold);
  }
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), all);
}

// An MPEG-2 program stream whose packs lie `spacing` bytes apart: each pack
// header is followed by padding packets only.
std::string SparsePacks(int packs, size_t spacing) {
  std::string stream;
  for (int p = 0; p < packs; ++p) {
    const unsigned char pack[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                    0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    std::string unit(reinterpret_cast<const char *>(pack), sizeof pack);
    while (unit.size() < spacing) {
      const size_t body = std::min<size_t>(2042, spacing - unit.size() - 6);
      unit += std::string{'\0', '\0', '\1', '\xBE', static_cast<char>(body >> 8),
                          static_cast<char>(body & 0xFF)};
      unit += std::string(body, '\xFF');
    }
    stream += unit;
  }
  return stream;
}

TEST_F(WritePathTest, StreamsThePackManagerHoldsBackPastTheRingStillReachTheDisk) {
  struct Case {
    const char *what;
    std::string stream;
  };
  const Case cases[] = {
      // No pack start at all: held back until the probe gives up.
      {"no pack start", std::string(1 << 20, '\x11')},
      // Packs farther apart than the ring holds (ffmpeg's plain MPEG muxer).
      {"packs 600000 bytes apart", SparsePacks(4, 600000)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(NameSmall("movie.mpg"), S_OK);
    ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    for (size_t at = 0; at < c.stream.size(); at += 65536) {
      ASSERT_EQ(Deliver(c.stream.substr(at, 65536)), S_OK) << "sample at " << at;
      EXPECT_LT(writer->StagedBytes(), kStagingRingCapacity - 1);
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    EXPECT_EQ(writer->StagedBytes(), 0u);
    EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), c.stream);
    ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph->Disconnect(Pin()), S_OK);
  }
}

// Samples of a read-only allocator may be shared (a tee gives the same
// sample to every branch): the sink copies them before the pack manager
// rewrites clocks. Samples it may change are written from where they are,
// rewritten in place, and give the same volumes.
TEST_F(WritePathTest, OnlyChangeableSamplesAreRewrittenInPlaceAndBothGiveTheSameVolumes) {
  const std::string stream = StampedPackStream(6200, 2048);
  ASSERT_GT(stream.size(), static_cast<size_t>(kMinimumBoundary));
  std::vector<std::string> sets[2];
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only samples" : "changeable samples");
    const std::string name = readOnly ? "shared.mpg" : "own.mpg";
    source->Pin()->SetReadOnlySamples(readOnly);
    ASSERT_EQ(NameSmall(name), S_OK);
    ASSERT_EQ(Connect(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    size_t changed = 0;
    for (size_t at = 0; at < stream.size(); at += 65536) {
      const size_t length = std::min<size_t>(65536, stream.size() - at);
      IMediaSample *sample = nullptr;
      ASSERT_EQ(source->Pin()->GetDeliveryBuffer(&sample), S_OK);
      BYTE *buffer = nullptr;
      ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
      std::memcpy(buffer, stream.data() + at, length);
      ASSERT_EQ(sample->SetActualDataLength(static_cast<LONG>(length)), S_OK);
      const HRESULT delivered = source->Pin()->DeliverSample(sample);
      if (std::memcmp(buffer, stream.data() + at, length) != 0) ++changed;
      sample->Release();
      ASSERT_EQ(delivered, S_OK) << "sample at " << at;
    }
    ASSERT_EQ(graph->Stop(), S_OK);
    if (readOnly) {
      EXPECT_EQ(changed, 0u);
    } else {
      EXPECT_GT(changed, 0u);  // the later volume's clocks, in the samples themselves
    }
    std::vector<std::string> &volumes = sets[readOnly ? 0 : 1];
    const std::string stem = dir.File(name.substr(0, name.size() - 4));
    volumes.push_back(ReadWholeFile(stem + ".mpg"));
    for (int n = 2; FileExists(stem + ".-vol-0" + std::to_string(n) + ".mpg"); ++n) {
      volumes.push_back(ReadWholeFile(stem + ".-vol-0" + std::to_string(n) + ".mpg"));
    }
    ASSERT_EQ(graph->Disconnect(source->Pin()), S_OK);
    ASSERT_EQ(graph->Disconnect(Pin()), S_OK);
  }
  ASSERT_GE(sets[0].size(), 2u);
  EXPECT_TRUE(sets[0] == sets[1]);
}

TEST_F(WritePathTest, EachRollOverRaisesOneVolumeEventWithTheNewName) {
  Start();
  const std::string chunk = Pattern(65536);
  int64_t delivered = 0;
  while (writer->File().VolumeCount() < 3) {
    const int32_t volumes = writer->File().VolumeCount();
    const size_t eventsBefore = VolumeEventNames().size();
    ASSERT_EQ(Deliver(chunk), S_OK);
    delivered += 65536;
    // One event exactly for the commit that opened a volume, none otherwise.
    EXPECT_EQ(VolumeEventNames().size() - eventsBefore,
              static_cast<size_t>(writer->File().VolumeCount() - volumes));
    ASSERT_LT(delivered, 64 << 20) << "no roll-over";
  }
  const std::vector<std::string> names = VolumeEventNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], dir.File("movie.-vol-02.mpg"));
  EXPECT_EQ(names[1], dir.File("movie.-vol-03.mpg"));
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(VolumeEventNames().size(), 2u);  // the drain opened none
  EXPECT_EQ(FileSize(dir.File("movie.mpg")) + FileSize(dir.File("movie.-vol-02.mpg")) +
                FileSize(dir.File("movie.-vol-03.mpg")),
            delivered);
}

TEST_F(WritePathTest, AWarningNotedInAWriteIsRaisedOnceAfterItsVolumeEventsAndTheRestCountedAtTheClose) {
  Start();
  const std::string chunk = Pattern(65536);
  // Two of one kind in the first volume: one is shown, one held back.
  writer->File().Warnings().Note(SplitWarningKind::kCutBySize, 100, "bytes cut here");
  writer->File().Warnings().Note(SplitWarningKind::kCutBySize, 200, "bytes cut there");
  ASSERT_EQ(Deliver(chunk), S_OK);
  ASSERT_EQ(Deliver(chunk), S_OK);
  std::vector<RecordedEvent> warnings;
  for (const RecordedEvent &event : graph->Events()) {
    if (event.code == kWarningEventCode) warnings.push_back(event);
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].param1, static_cast<LONG_PTR>(SplitWarningKind::kCutBySize));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(warnings[0].param2)),
            "volume 1 (" + dir.File("movie.mpg") + "), byte 100 of the stream: bytes cut here");
  // A warning at the offset where the next volume begins names that volume
  // and follows its volume event.
  for (int i = 0; i < 1024 && writer->File().VolumeCount() < 2; ++i) ASSERT_EQ(Deliver(chunk), S_OK);
  ASSERT_EQ(writer->File().VolumeCount(), 2);
  const int64_t second = writer->File().GetVolumeStart(1);
  writer->File().Warnings().Note(SplitWarningKind::kOffKeyStart, second, "cut off a key");
  ASSERT_EQ(Deliver(chunk), S_OK);
  ASSERT_EQ(graph->Stop(), S_OK);
  std::vector<std::string> lines;
  for (const RecordedEvent &event : graph->Events()) {
    if (event.code == kVolumeEventCode) lines.push_back("volume");
    if (event.code == kWarningEventCode) lines.emplace_back(reinterpret_cast<const char *>(event.param2));
  }
  const std::vector<std::string> want = {
      "volume 1 (" + dir.File("movie.mpg") + "), byte 100 of the stream: bytes cut here",
      "volume",
      "volume 2 (" + dir.File("movie.-vol-02.mpg") + "), byte " + std::to_string(second) +
          " of the stream: cut off a key",
      // At the close, one line for each kind with warnings held back.
      "1 more warning of this kind (cut-by-size) was held back, one of a kind is shown per volume; the last: "
      "volume 1 (" + dir.File("movie.mpg") + "), byte 200 of the stream: bytes cut there",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(WritePathTest, VolumeEventsOutsideAGraphFreeTheirBlock) {
  // Out of the graph, NotifyEvent cannot deliver; the sink frees the block
  // (the sanitizer build reports a leak otherwise).
  ASSERT_EQ(NameSmall("movie.mpg"), S_OK);
  ASSERT_EQ(ConnectPassThrough(), S_OK);
  ASSERT_EQ(filter->Pause(), S_OK);
  ComPtr<IMemInputPin> input;
  ASSERT_EQ(Pin()->NonDelegatingQueryInterface(IID_IMemInputPin, input.OutVoid()), S_OK);
  ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
  const std::string chunk = Pattern(1 << 20);
  for (int i = 0; i < 16 && writer->File().VolumeCount() < 2; ++i) {
    ASSERT_EQ(writer->WriteData(reinterpret_cast<const BYTE *>(chunk.data()),
                                static_cast<DWORD>(chunk.size())),
              S_OK);
  }
  EXPECT_EQ(writer->File().VolumeCount(), 2);
  EXPECT_TRUE(graph->Events().empty());
  ASSERT_EQ(filter->Stop(), S_OK);
  ASSERT_EQ(filter->JoinFilterGraph(graph, OLESTR("writer")), S_OK);
}

TEST(VolumeNameBlock, ANameThatDoesNotFitIsCutOnAWholeCharacterAndTerminated) {
  char block[kVolumeNameBlockSize];
  std::memset(block, 'x', sizeof block);
  CopyVolumeName(block, sizeof block, "short.mpg");
  EXPECT_STREQ(block, "short.mpg");

  const std::string ascii(kVolumeNameBlockSize + 140, 'a');
  std::memset(block, 'x', sizeof block);
  CopyVolumeName(block, sizeof block, ascii.c_str());
  EXPECT_EQ(std::string(block), ascii.substr(0, kVolumeNameBlockSize - 1));
  EXPECT_EQ(block[kVolumeNameBlockSize - 1], '\0');
  if (AnsiTextIsUtf8()) {
    // Two-byte UTF-8 characters after two single bytes: the last byte the
    // block holds (an even block's size - 1) would be the first half of a
    // character, so one byte less is kept.
    std::string wide = "ab";
    for (size_t i = 0; i < kVolumeNameBlockSize; ++i) wide += "\xC3\xA9";
    CopyVolumeName(block, sizeof block, wide.c_str());
    EXPECT_EQ(std::strlen(block), kVolumeNameBlockSize - 2);
    EXPECT_EQ(std::string(block), wide.substr(0, kVolumeNameBlockSize - 2));
  }
  char *made = NewVolumeNameBlock(ascii.c_str());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::strlen(made), kVolumeNameBlockSize - 1);
  CoTaskMemFree(made);
}

}  // namespace
