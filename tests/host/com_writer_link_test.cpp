#include "host/com_writer_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "filter/tavwriter.h"
#include "host/avi_delivery.h"
#include "media/stream_format.h"
#include "tests/host/host_fixtures.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

class HostComWriterLink : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }
  TempDir dir;
};

// A transport stream passes through unchanged: the volumes together are
// the input, and the volume events name the files that were made.
TEST_F(HostComWriterLink, SamplesReachTheVolumesAndEventsNameThem) {
  std::string input = Pattern(40u << 20);
  std::vector<std::string> events;
  {
    CComWriterLink link;
    ASSERT_EQ(link.Create(), S_OK);
    ASSERT_EQ(link.SetFileName(dir.File("rec.ts")), S_OK);
    ASSERT_EQ(link.SetBoundary(kMinimumBoundary), S_OK);
    ASSERT_EQ(link.Connect(0x0202, 65536), S_OK);
    ASSERT_EQ(link.Run(), S_OK);
    for (size_t at = 0; at < input.size(); at += 65536) {
      ASSERT_EQ(link.Deliver(input.data() + at, 65536), S_OK);
      for (const std::string &name : link.TakeNewVolumes()) events.push_back(name);
    }
    ASSERT_EQ(link.EndOfStream(), S_OK);
    ASSERT_EQ(link.Stop(), S_OK);
    for (const std::string &name : link.TakeNewVolumes()) events.push_back(name);
  }
  ASSERT_GE(events.size(), 3u);
  std::string joined = ReadWholeFile(dir.File("rec.ts"));
  EXPECT_LE(joined.size(), static_cast<size_t>(kMinimumBoundary));
  for (size_t i = 0; i < events.size(); ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "rec.-vol-%02zu.ts", i + 2);
    EXPECT_EQ(events[i], dir.File(expected));
    std::string part = ReadWholeFile(events[i]);
    EXPECT_LE(part.size(), static_cast<size_t>(kMinimumBoundary));
    joined += part;
  }
  EXPECT_FALSE(FileExists(dir.File("rec.-vol-" + std::to_string(events.size() + 2) + ".ts")));
  EXPECT_TRUE(joined == input) << joined.size() << " of " << input.size();
}

// A sample filled in its own buffer carries what the fill put there, at most
// the connection's sample size; a fill that fails or puts nothing delivers
// nothing, and its failure is the answer.
TEST_F(HostComWriterLink, SamplesFilledInTheirOwnBuffersReachTheVolume) {
  const std::string input = Pattern(3 * 65536 + 1234);
  struct Case {
    const char *name;
    HRESULT fillAnswer;
    bool putsBytes;
  };
  const Case cases[] = {
      {"fills", S_OK, true},
      {"puts nothing", S_OK, false},
      {"fails", static_cast<HRESULT>(0x8007001Eu), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File(std::string(c.name) + ".ts");
    {
      CComWriterLink link;
      ASSERT_EQ(link.Create(), S_OK);
      ASSERT_EQ(link.SetFileName(name), S_OK);
      ASSERT_EQ(link.Connect(0x0202, 65536), S_OK);
      ASSERT_EQ(link.Run(), S_OK);
      size_t at = 0;
      while (at < input.size()) {
        size_t offered = 0;
        size_t got = 0;
        HRESULT result = link.DeliverFilled(
            1u << 20,
            [&](void *buffer, size_t capacity, size_t &filled) {
              offered = capacity;
              filled = c.putsBytes ? std::min(capacity, input.size() - at) : 0;
              std::memcpy(buffer, input.data() + at, filled);
              return c.fillAnswer;
            },
            got);
        EXPECT_EQ(offered, 65536u);
        EXPECT_EQ(result, c.fillAnswer);
        if (FAILED(result) || got == 0) break;
        at += got;
      }
      ASSERT_EQ(link.EndOfStream(), S_OK);
      ASSERT_EQ(link.Stop(), S_OK);
    }
    const bool delivered = c.putsBytes && SUCCEEDED(c.fillAnswer);
    EXPECT_TRUE(ReadWholeFile(name) == (delivered ? input : std::string()));
  }
}

// Gathered bytes reach the volume once each, whatever the buffers' sizes: a
// sample goes out once it holds the least size or is full, and a buffer of
// the least size or more leaves nothing held; what is still held when the
// stream ends goes only when delivered, and a stop drops it.
TEST_F(HostComWriterLink, GatheredBuffersReachTheVolumeOnceEach) {
  constexpr size_t kLeast = 65536;
  struct Case {
    const char *name;
    std::vector<size_t> sizes;  // repeated until the input is used up
    bool deliverHeld;
    bool leavesHeld;  // bytes are still held after the last buffer
  };
  const std::string input = Pattern(3u << 20);
  const Case cases[] = {
      {"live transport stream buffers", {1316}, true, true},
      {"mixed sizes", {1, 1316, kLeast - 1, kLeast, 200000, 3000, 1u << 20, 7}, true, true},
      {"large buffers leave nothing held", {kLeast}, false, false},
      {"small buffers held at the stop", {1316}, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.File(std::string("gather-") + std::to_string(&c - cases) + ".ts");
    size_t lastHeld = 0;
    {
      CComWriterLink link;
      ASSERT_EQ(link.Create(), S_OK);
      ASSERT_EQ(link.SetFileName(name), S_OK);
      ASSERT_EQ(link.Connect(0x0202, 1u << 20), S_OK);
      ASSERT_EQ(link.Run(), S_OK);
      size_t at = 0;
      size_t sinceSent = 0;
      for (size_t i = 0; at < input.size(); ++i) {
        const size_t size = std::min(c.sizes[i % c.sizes.size()], input.size() - at);
        ASSERT_EQ(link.Gather(input.data() + at, size, kLeast), S_OK);
        at += size;
        sinceSent += size;
        if (sinceSent >= kLeast || size >= kLeast) sinceSent = 0;
      }
      lastHeld = sinceSent;
      if (c.deliverHeld) {
        ASSERT_EQ(link.DeliverGathered(), S_OK);
      }
      ASSERT_EQ(link.EndOfStream(), S_OK);
      ASSERT_EQ(link.Stop(), S_OK);
    }
    EXPECT_EQ(lastHeld > 0, c.leavesHeld);
    const std::string written = ReadWholeFile(name);
    const size_t expected = input.size() - (c.deliverHeld ? 0 : lastHeld);
    EXPECT_EQ(written.size(), expected);
    EXPECT_TRUE(written == input.substr(0, expected));
  }
}

// The pin's stream with the volume events counted, as the program uses it.
class CCountingDestination : public CAviDestination {
 public:
  explicit CCountingDestination(CComWriterLink &l) : link(l), stream(*l.Stream()) {}
  HRESULT Seek(int64_t position) override { return stream.Seek(position); }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    HRESULT result = stream.Write(data, size, written);
    opened += static_cast<int>(link.TakeNewVolumes().size());
    return result;
  }
  int VolumesOpened() override { return opened; }

 private:
  CComWriterLink &link;
  CAviDestination &stream;
  int opened = 0;
};

// An AVI whose runs go in pieces far from the boundary, its frames divided
// between pieces, is cut into the same volumes as one delivered in whole
// runs; groups of pictures of about 100 KB are longer than two pieces and
// shorter than two runs, so a choice of split point that depended on the
// writes' length would show.
TEST_F(HostComWriterLink, AviRunsInPiecesFarFromTheBoundaryMakeTheSameVolumes) {
  size_t headerSize = 0;
  const Bytes avi = MakeGopAvi(6000, 10000, 10, headerSize);
  ASSERT_TRUE(WriteWholeFile(dir.File("in.avi"), AsString(avi)));
  const int64_t boundary = 24 << 20;
  auto write = [&](const std::string &name, size_t pieceSize) {
    CComWriterLink link;
    ASSERT_EQ(link.Create(), S_OK);
    ASSERT_EQ(link.SetFileName(dir.File(name + ".avi")), S_OK);
    ASSERT_EQ(link.SetBoundary(boundary), S_OK);
    ASSERT_EQ(link.Connect(kFormatAvi, 65536), S_OK);
    ASSERT_EQ(link.Run(), S_OK);
    ASSERT_NE(link.Stream(), nullptr);
    CCountingDestination destination(link);
    CInputReader input;
    ASSERT_EQ(input.Open(dir.File("in.avi")), S_OK);
    AviDeliveryPlan plan;
    plan.writeSize = 65536;
    plan.pieceSize = pieceSize;
    plan.boundary = boundary;
    ASSERT_EQ(DeliverAvi(input, destination, plan, {}).result, S_OK);
    EXPECT_GE(destination.VolumesOpened(), 2);
    ASSERT_EQ(link.EndOfStream(), S_OK);
    ASSERT_EQ(link.Stop(), S_OK);
  };
  write("whole", 0);
  write("pieces", 16384);
  const std::string volumes[] = {".avi", ".-vol-02.avi", ".-vol-03.avi"};
  for (const std::string &volume : volumes) {
    const std::string whole = ReadWholeFile(dir.File("whole" + volume));
    EXPECT_GT(whole.size(), 1000u) << volume;
    EXPECT_LE(whole.size(), static_cast<size_t>(boundary)) << volume;
    EXPECT_TRUE(ReadWholeFile(dir.File("pieces" + volume)) == whole) << volume << " differs";
  }
  EXPECT_FALSE(FileExists(dir.File("whole.-vol-04.avi")));
  EXPECT_FALSE(FileExists(dir.File("pieces.-vol-04.avi")));
}

TEST_F(HostComWriterLink, AnOutputThatCannotBeCreatedIsRefusedWithItsCode) {
  ASSERT_TRUE(WriteWholeFile(dir.File("afile"), "x"));
  CComWriterLink link;
  ASSERT_EQ(link.Create(), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(link.SetFileName(dir.File("afile/rec.mpg"))), 0x80070003u);
  EXPECT_EQ(static_cast<uint32_t>(link.SetFileName(std::string(kMaxFileNameLength + 1, 'a'))), 0x800700CEu);
}

}  // namespace
