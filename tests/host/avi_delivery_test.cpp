#include "host/avi_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/host/host_fixtures.h"
#include "tests/testing/temp_dir.h"

namespace {

// Records every call and keeps the bytes where they were written.
class CRecordingDestination : public CAviDestination {
 public:
  struct Call {
    char kind;  // 's' seek, 'w' write
    int64_t position;
    size_t size;
  };
  HRESULT Seek(int64_t to) override {
    calls.push_back({'s', to, 0});
    position = to;
    return S_OK;
  }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    const int number = writes++;
    if ((failAfter >= 0 && number >= failAfter) || number == failOnce) return static_cast<HRESULT>(0x80070070u);
    written = size > accept ? accept : size;
    // The writer opens a volume in the first write that lands past openAt.
    if (openAt >= 0 && position >= openAt && position > 0) {
      ++opened;
      openedAt = position;
      openAt = -1;
    }
    calls.push_back({'w', position, written});
    if (image.size() < static_cast<size_t>(position) + written) image.resize(position + written);
    image.replace(static_cast<size_t>(position), written, static_cast<const char *>(data), written);
    position += static_cast<int64_t>(written);
    return S_OK;
  }
  int VolumesOpened() override { return opened; }
  std::vector<Call> calls;
  std::string image;
  int64_t position = 0;
  size_t accept = SIZE_MAX;
  int failAfter = -1;  // this write and every later one fail
  int failOnce = -1;   // only this write fails
  int writes = 0;
  int64_t openAt = -1;
  int64_t openedAt = -1;
  int opened = 0;
};

struct AviInput {
  TempDir dir;
  Bytes bytes;
  size_t headerSize = 0;
  CInputReader input;
  explicit AviInput(uint32_t frames, uint32_t junk = 3000) {
    bytes = MakeAvi(frames, junk, headerSize);
    WriteWholeFile(dir.File("in.avi"), AsString(bytes));
    input.Open(dir.File("in.avi"));
  }
};

TEST(HostAviDelivery, TheHeaderAreaEndsAtTheFirstChunkOfTheMovieList) {
  size_t headerSize = 0;
  Bytes avi = MakeAvi(3, 5000, headerSize);
  size_t found = 0;
  EXPECT_EQ(FindAviHeaderArea(avi.data(), avi.size(), found), AviHeaderSearch::kFound);
  EXPECT_EQ(found, headerSize);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found - 12), 4), "LIST");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found - 4), 4), "movi");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found), 4), "00dc");
  EXPECT_EQ(FindAviHeaderArea(avi.data(), headerSize - 1, found), AviHeaderSearch::kNeedMore);
  EXPECT_EQ(FindAviHeaderArea(avi.data(), 8, found), AviHeaderSearch::kNeedMore);
  Bytes wave = avi;
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_EQ(FindAviHeaderArea(wave.data(), wave.size(), found), AviHeaderSearch::kInvalid);
}

// Where the units of the movie data start and end, walked independently of
// the delivery: list headers of 12 bytes, chunks whole with their pad byte.
std::vector<int64_t> UnitEnds(const Bytes &avi, size_t from) {
  std::vector<int64_t> ends;
  size_t at = from;
  while (at < avi.size()) {
    const std::string id(reinterpret_cast<const char *>(avi.data() + at), 4);
    uint32_t size = avi[at + 4] | avi[at + 5] << 8 | avi[at + 6] << 16 | static_cast<uint32_t>(avi[at + 7]) << 24;
    at += (id == "LIST" || id == "RIFF") ? 12 : 8 + size + (size & 1);
    ends.push_back(static_cast<int64_t>(at));
  }
  return ends;
}

TEST(HostAviDelivery, UnitLengths) {
  struct Case {
    std::string bytes;
    uint64_t length;
  } cases[] = {
      {std::string("LIST\x10\0\0\0movi", 12), 12},
      {std::string("RIFF\0\0\0\x40" "AVIX", 12), 12},
      {std::string("00dc\x05\0\0\0", 8), 14},  // odd size: the pad byte with it
      {std::string("01wb\x00\x01\0\0", 8), 264},
      {std::string("ix00\xFF\xFF\xFF\xFF", 8), 8 + 0xFFFFFFFFull + 1},
      {std::string("00d", 3), 3},  // the input's last bytes
  };
  for (const Case &c : cases) {
    EXPECT_EQ(AviUnitLength(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()), c.length)
        << c.bytes.substr(0, 4);
  }
}

TEST(HostAviDelivery, HeaderAtZeroThenPastItInFileOrderThenTheHeaderAgain) {
  AviInput avi(40);
  CRecordingDestination destination;
  std::vector<int64_t> heard;
  AviDeliveryResult result =
      DeliverAvi(avi.input, destination, 1000, [&heard](int64_t bytes) { heard.push_back(bytes); });
  ASSERT_EQ(result.result, S_OK);
  EXPECT_TRUE(result.headerWritten);
  EXPECT_FALSE(result.interrupted);
  EXPECT_EQ(result.headerBytes, static_cast<int64_t>(avi.headerSize));
  EXPECT_EQ(result.headerBytes + result.movieBytes, static_cast<int64_t>(avi.bytes.size()));

  ASSERT_GE(destination.calls.size(), 7u);
  // A seek past the header area, the header area at 0, then past it again.
  EXPECT_EQ(destination.calls[0].kind, 's');
  EXPECT_EQ(destination.calls[0].position, static_cast<int64_t>(avi.headerSize));
  EXPECT_EQ(destination.calls[1].kind, 's');
  EXPECT_EQ(destination.calls[1].position, 0);
  EXPECT_EQ(destination.calls[2].kind, 'w');
  EXPECT_EQ(destination.calls[2].size, avi.headerSize);
  EXPECT_EQ(destination.calls[3].kind, 's');
  EXPECT_EQ(destination.calls[3].position, static_cast<int64_t>(avi.headerSize));
  // Each write ends where a unit ends and holds at least 1000 bytes, but
  // the last; a unit is never spread over two writes.
  const std::vector<int64_t> ends = UnitEnds(avi.bytes, avi.headerSize);
  int64_t expected = static_cast<int64_t>(avi.headerSize);
  size_t i = 4;
  for (; destination.calls[i].kind == 'w'; ++i) {
    EXPECT_EQ(destination.calls[i].position, expected);
    expected += static_cast<int64_t>(destination.calls[i].size);
    EXPECT_NE(std::find(ends.begin(), ends.end(), expected), ends.end()) << "write " << i << " ends inside a unit";
    if (expected != static_cast<int64_t>(avi.bytes.size())) {
      EXPECT_GE(destination.calls[i].size, 1000u) << "write " << i;
      // Without its last unit the write would have been short of 1000.
      const auto last = std::find(ends.begin(), ends.end(), expected);
      const int64_t before = last == ends.begin() ? static_cast<int64_t>(avi.headerSize) : *(last - 1);
      EXPECT_LT(before - destination.calls[i].position, 1000) << "write " << i;
    }
  }
  EXPECT_GT(i - 4, 3u);
  EXPECT_EQ(expected, static_cast<int64_t>(avi.bytes.size()));
  ASSERT_EQ(destination.calls[i].kind, 's');
  EXPECT_EQ(destination.calls[i].position, 0);
  ASSERT_EQ(i + 2, destination.calls.size());
  EXPECT_EQ(destination.calls[i + 1].size, avi.headerSize);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), static_cast<int64_t>(avi.bytes.size()));
}

TEST(HostAviDelivery, ShortWritesAreOfferedAgain) {
  AviInput avi(10);
  CRecordingDestination destination;
  destination.accept = 77;
  AviDeliveryResult result = DeliverAvi(avi.input, destination, 4096, {});
  ASSERT_EQ(result.result, S_OK);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
}

// A write of the movie data fails (a full disk): it stays the answer, and
// the header area is written at 0 again so that what went out can be
// finished; a header area that cannot be written again is said so.
TEST(HostAviDelivery, AFailedWriteIsTheAnswerAndTheHeaderIsWrittenAgain) {
  struct Case {
    int failOnce;
    int failAfter;
    bool headerWritten;
  } cases[] = {{3, -1, true}, {-1, 3, false}};
  for (const Case &c : cases) {
    AviInput avi(30);
    CRecordingDestination destination;
    destination.failOnce = c.failOnce;  // the header, two runs, then the failure
    destination.failAfter = c.failAfter;
    AviDeliveryResult result = DeliverAvi(avi.input, destination, 512, {});
    EXPECT_EQ(static_cast<uint32_t>(result.result), 0x80070070u);
    EXPECT_STREQ(result.failedStep, "write");
    EXPECT_EQ(result.headerWritten, c.headerWritten);
    // Two runs of whole chunks, each just reaching 512 bytes, went out.
    const std::vector<int64_t> ends = UnitEnds(avi.bytes, avi.headerSize);
    int64_t runEnd = static_cast<int64_t>(avi.headerSize);
    for (int run = 0; run < 2; ++run) {
      const int64_t runStart = runEnd;
      runEnd = *std::find_if(ends.begin(), ends.end(), [&](int64_t end) { return end - runStart >= 512; });
    }
    EXPECT_EQ(result.movieBytes, runEnd - static_cast<int64_t>(avi.headerSize));
    if (c.headerWritten) {
      ASSERT_GE(destination.calls.size(), 2u);
      const auto &last = destination.calls.back();
      EXPECT_EQ(last.kind, 'w');
      EXPECT_EQ(last.position, 0);
      EXPECT_EQ(last.size, avi.headerSize);
      EXPECT_EQ(destination.calls[destination.calls.size() - 2].kind, 's');
    }
  }
}

// Far from the boundary a run goes out in pieces, near it in one write; the
// runs are those of the delivery in whole runs. A volume the destination
// reports moves the reckoning to the write it came in.
TEST(HostAviDelivery, FarFromTheBoundaryARunGoesInPiecesNearItWhole) {
  constexpr int64_t kFar = 30000;  // the bytes into a volume still far from its boundary
  AviInput whole(400);
  CRecordingDestination reference;
  ASSERT_EQ(DeliverAvi(whole.input, reference, 2000, {}).result, S_OK);

  AviInput avi(400);
  CRecordingDestination destination;
  destination.openAt = 60000;
  AviDeliveryPlan plan;
  plan.writeSize = 2000;
  plan.pieceSize = 500;
  plan.boundary = 2 * static_cast<int64_t>(2000 + kMaxAviChunkWrite) + kFar;
  AviDeliveryResult result = DeliverAvi(avi.input, destination, plan, {});
  ASSERT_EQ(result.result, S_OK);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
  ASSERT_GT(destination.openedAt, 60000);

  // The movie data's writes, between the header area and its rewrite.
  auto movieWrites = [&](const CRecordingDestination &d) {
    std::vector<CRecordingDestination::Call> writes(d.calls.begin() + 4, d.calls.end() - 2);
    for (const auto &w : writes) EXPECT_EQ(w.kind, 'w');
    return writes;
  };
  const auto runs = movieWrites(reference);
  const auto pieces = movieWrites(destination);
  const std::vector<int64_t> ends = UnitEnds(avi.bytes, avi.headerSize);
  size_t next = 0;
  int split = 0, kept = 0, splitAfterEvent = 0, keptAfterEvent = 0, inside = 0;
  for (const auto &run : runs) {
    const int64_t runEnd = run.position + static_cast<int64_t>(run.size);
    ASSERT_LT(next, pieces.size());
    ASSERT_EQ(pieces[next].position, run.position) << "a write crosses a run's start";
    size_t count = 0;
    for (; next < pieces.size() && pieces[next].position < runEnd; ++next, ++count) {
      const int64_t end = pieces[next].position + static_cast<int64_t>(pieces[next].size);
      // A piece ends where a unit ends, or inside a frame's chunk once its
      // header and first 256 bytes are out.
      const auto after = std::upper_bound(ends.begin(), ends.end(), end);
      const int64_t unitStart = after == ends.begin() ? static_cast<int64_t>(avi.headerSize) : *(after - 1);
      if (unitStart != end) {
        ASSERT_NE(after, ends.end());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(avi.bytes.data() + unitStart), 4), "00dc");
        EXPECT_GE(end - unitStart, 8 + 256) << "a piece ends in a chunk's head";
        ++inside;
      }
      if (end != runEnd) {
        EXPECT_GE(pieces[next].size, 500u);
      }
    }
    const bool afterEvent = run.position > destination.openedAt;
    const int64_t intoVolume = run.position - (afterEvent ? destination.openedAt : 0);
    if (intoVolume <= kFar) {
      EXPECT_GT(count, 1u) << "run at " << run.position;
      ++(afterEvent ? splitAfterEvent : split);
    } else {
      EXPECT_EQ(count, 1u) << "run at " << run.position;
      ++(afterEvent ? keptAfterEvent : kept);
    }
  }
  EXPECT_EQ(next, pieces.size());
  EXPECT_GT(inside, 3);
  EXPECT_GT(split, 3);
  EXPECT_GT(kept, 3);
  EXPECT_GT(splitAfterEvent, 3);
  EXPECT_GT(keptAfterEvent, 3);
}

// A failed write in pieces: the bytes delivered are counted up to the end of
// the last whole chunk that went out, also when the piece before the
// failure ended inside a chunk.
TEST(HostAviDelivery, AFailedPieceCountsUpToTheLastWholeChunk) {
  int insideChunk = 0;
  for (int failing = 2; failing < 260; failing += 3) {
    SCOPED_TRACE(failing);
    AviInput avi(400);
    CRecordingDestination destination;
    destination.failOnce = failing;  // the header area is write 0
    AviDeliveryPlan plan;
    plan.writeSize = 2000;
    plan.pieceSize = 500;
    plan.boundary = int64_t{1} << 40;
    AviDeliveryResult result = DeliverAvi(avi.input, destination, plan, {});
    if (destination.writes <= failing) break;  // the input had fewer writes
    ASSERT_EQ(static_cast<uint32_t>(result.result), 0x80070070u);
    // The movie data that reached the destination before the failure.
    int64_t reached = static_cast<int64_t>(avi.headerSize);
    for (size_t i = 4; i < destination.calls.size() && destination.calls[i].position != 0; ++i) {
      reached += static_cast<int64_t>(destination.calls[i].size);
    }
    const std::vector<int64_t> ends = UnitEnds(avi.bytes, avi.headerSize);
    const auto after = std::upper_bound(ends.begin(), ends.end(), reached);
    const int64_t lastWhole = after == ends.begin() ? static_cast<int64_t>(avi.headerSize) : *(after - 1);
    if (lastWhole != reached) ++insideChunk;
    EXPECT_EQ(result.headerBytes + result.movieBytes, lastWhole);
  }
  EXPECT_GT(insideChunk, 3);
}

// In pieces only a stream's data chunk is divided: the index chunk at the
// end goes in one write.
TEST(HostAviDelivery, InPiecesTheIndexGoesWhole) {
  AviInput avi(400);
  CRecordingDestination destination;
  AviDeliveryPlan plan;
  plan.writeSize = 1u << 20;
  plan.pieceSize = 500;
  plan.boundary = int64_t{1} << 40;
  ASSERT_EQ(DeliverAvi(avi.input, destination, plan, {}).result, S_OK);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
  const std::vector<int64_t> ends = UnitEnds(avi.bytes, avi.headerSize);
  const int64_t index = ends[ends.size() - 2];
  ASSERT_EQ(std::string(reinterpret_cast<const char *>(avi.bytes.data() + index), 4), "idx1");
  ASSERT_GT(destination.calls.size(), 20u);
  const auto &last = destination.calls[destination.calls.size() - 3];
  EXPECT_EQ(last.kind, 'w');
  EXPECT_LE(last.position, index);
  EXPECT_EQ(last.position + static_cast<int64_t>(last.size), ends.back());
}

// Without a boundary, or with pieces no shorter than a run, every run goes
// whole.
TEST(HostAviDelivery, RunsGoWholeWithoutABoundaryOrWithoutShorterPieces) {
  struct Case {
    int64_t boundary;
    size_t pieceSize;
  } cases[] = {{0, 500}, {int64_t{1} << 40, 0}, {int64_t{1} << 40, 2000}};
  AviInput whole(100);
  CRecordingDestination reference;
  ASSERT_EQ(DeliverAvi(whole.input, reference, 2000, {}).result, S_OK);
  for (const Case &c : cases) {
    AviInput avi(100);
    CRecordingDestination destination;
    AviDeliveryPlan plan;
    plan.writeSize = 2000;
    plan.boundary = c.boundary;
    plan.pieceSize = c.pieceSize;
    ASSERT_EQ(DeliverAvi(avi.input, destination, plan, {}).result, S_OK);
    ASSERT_EQ(destination.calls.size(), reference.calls.size()) << c.boundary << " " << c.pieceSize;
    for (size_t i = 0; i < reference.calls.size(); ++i) EXPECT_EQ(destination.calls[i].size, reference.calls[i].size);
  }
}

TEST(HostAviDelivery, AnInputWithoutAMovieListIsRefusedBeforeAnyWrite) {
  TempDir dir;
  Bytes riff = {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' ', 'J', 'U', 'N', 'K', 8, 0, 0, 0};
  riff.resize(40, 0);
  WriteWholeFile(dir.File("bad.avi"), AsString(riff));
  CInputReader input;
  ASSERT_EQ(input.Open(dir.File("bad.avi")), S_OK);
  CRecordingDestination destination;
  AviDeliveryResult result = DeliverAvi(input, destination, 4096, {});
  EXPECT_EQ(result.result, kNotAnAviLayout);
  EXPECT_STREQ(result.failedStep, "find the header area");
  EXPECT_TRUE(destination.calls.empty());
}

}  // namespace
