/*
 * Checks how an AVI is delivered to a seekable destination: the movie data first, the header area
 * last. A generated AVI is saved in a temporary directory, opened through the input reader and
 * delivered into a destination that logs calls and builds the resulting file in memory. The tests
 * compare that image with the source bytes, and the log with the expected order, block sizes and
 * failures.
 */
#include "cli/avi_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixtures.h"
#include "tests/testing/temp_dir.h"

namespace {

// Records every call and keeps the bytes where they were written.
class CRecordingDestination : public CAviDestination {
 public:
  // For a seek, position is the target and size is 0; for a write, position is where the bytes
  // landed and size is the count accepted, not the count offered.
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
    // The counter advances only when a failure is armed. With failAfter 2, writes 0 and 1 pass and
    // the third returns the disk-full HRESULT, leaving written, log and image untouched.
    if (failAfter >= 0 && writes++ >= failAfter) return static_cast<HRESULT>(0x80070070u);
    written = size > accept ? accept : size;
    calls.push_back({'w', position, written});
    // Growing fills with zeros, so the first write after a seek past the header leaves a zero gap
    // at the front until the header is written at 0.
    if (image.size() < static_cast<size_t>(position) + written) image.resize(position + written);
    image.replace(static_cast<size_t>(position), written, static_cast<const char *>(data), written);
    position += static_cast<int64_t>(written);
    return S_OK;
  }
  std::vector<Call> calls;
  std::string image;
  int64_t position = 0;
  size_t accept = SIZE_MAX;
  int failAfter = -1;
  int writes = 0;
};

// Members are destroyed in reverse order, so the reader goes before the temporary directory that
// holds its file; keep dir declared first.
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

TEST(CliAviDelivery, TheHeaderAreaEndsAtTheFirstChunkOfTheMovieList) {
  size_t headerSize = 0;
  Bytes avi = MakeAvi(3, 5000, headerSize);
  size_t found = 0;
  EXPECT_EQ(FindAviHeaderArea(avi.data(), avi.size(), found), AviHeaderSearch::kFound);
  EXPECT_EQ(found, headerSize);
  // The 12 bytes before the first chunk are the list's id, size and type, hence LIST at -12 and
  // movi at -4.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found - 12), 4), "LIST");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found - 4), 4), "movi");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(avi.data() + found), 4), "00dc");
  EXPECT_EQ(FindAviHeaderArea(avi.data(), headerSize - 1, found), AviHeaderSearch::kNeedMore);
  EXPECT_EQ(FindAviHeaderArea(avi.data(), 8, found), AviHeaderSearch::kNeedMore);
  Bytes wave = avi;
  // Offset 8 holds the RIFF form type, so only the kind of file changes while the chunk structure
  // stays intact.
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_EQ(FindAviHeaderArea(wave.data(), wave.size(), found), AviHeaderSearch::kInvalid);
}

TEST(CliAviDelivery, SeeksPastTheHeaderWritesInFileOrderThenTheHeaderAtZero) {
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

  ASSERT_GE(destination.calls.size(), 4u);
  EXPECT_EQ(destination.calls.front().kind, 's');
  EXPECT_EQ(destination.calls.front().position, static_cast<int64_t>(avi.headerSize));
  int64_t expected = static_cast<int64_t>(avi.headerSize);
  size_t i = 1;
  // The run of writes ends at the second seek. Each must start where the previous one stopped,
  // which rules out gaps, overlaps and further seeks within the movie data.
  for (; destination.calls[i].kind == 'w'; ++i) {
    EXPECT_EQ(destination.calls[i].position, expected);
    EXPECT_LE(destination.calls[i].size, 1000u);
    expected += static_cast<int64_t>(destination.calls[i].size);
  }
  EXPECT_EQ(expected, static_cast<int64_t>(avi.bytes.size()));
  ASSERT_EQ(destination.calls[i].kind, 's');
  EXPECT_EQ(destination.calls[i].position, 0);
  // Just the seek to 0 and one write remain, so the header goes out whole; the 1000-byte limit is
  // checked for movie writes only.
  ASSERT_EQ(i + 2, destination.calls.size());
  EXPECT_EQ(destination.calls[i + 1].size, avi.headerSize);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
  ASSERT_FALSE(heard.empty());
  // The last progress value equals the file size, so the callback reports a running total that
  // includes the header.
  EXPECT_EQ(heard.back(), static_cast<int64_t>(avi.bytes.size()));
}

TEST(CliAviDelivery, ShortWritesAreOfferedAgain) {
  AviInput avi(10);
  CRecordingDestination destination;
  // A full 4096-byte block then takes 54 calls, 53 of 77 bytes and one of 15; ignoring the
  // accepted count would lose bytes and break the image comparison.
  destination.accept = 77;
  AviDeliveryResult result = DeliverAvi(avi.input, destination, 4096, {});
  ASSERT_EQ(result.result, S_OK);
  EXPECT_EQ(destination.image, AsString(avi.bytes));
}

TEST(CliAviDelivery, AFailedWriteIsTheAnswerAndTheHeaderIsNotWritten) {
  AviInput avi(30);
  CRecordingDestination destination;
  destination.failAfter = 2;
  AviDeliveryResult result = DeliverAvi(avi.input, destination, 512, {});
  EXPECT_EQ(static_cast<uint32_t>(result.result), 0x80070070u);
  EXPECT_STREQ(result.failedStep, "write");
  EXPECT_FALSE(result.headerWritten);
  // Two blocks of 512 bytes were accepted before the third failed, and only accepted bytes count.
  EXPECT_EQ(result.movieBytes, 1024);
}

TEST(CliAviDelivery, AnInputWithoutAMovieListIsRefusedBeforeAnyWrite) {
  TempDir dir;
  // The sizes are little-endian: the RIFF claims 256 bytes and JUNK holds 8. Padding to 40 bytes
  // adds only zeros, so no movi list can turn up.
  Bytes riff = {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' ', 'J', 'U', 'N', 'K', 8, 0, 0, 0};
  riff.resize(40, 0);
  WriteWholeFile(dir.File("bad.avi"), AsString(riff));
  CInputReader input;
  ASSERT_EQ(input.Open(dir.File("bad.avi")), S_OK);
  CRecordingDestination destination;
  AviDeliveryResult result = DeliverAvi(input, destination, 4096, {});
  EXPECT_EQ(result.result, kNotAnAviLayout);
  EXPECT_STREQ(result.failedStep, "find the header area");
  // Seeks are logged too, so an empty log means the destination was not touched at all.
  EXPECT_TRUE(destination.calls.empty());
}

}  // namespace
