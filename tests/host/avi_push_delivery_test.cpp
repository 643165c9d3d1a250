// The AVI delivery of the element: what the writer's stream receives when a
// multiplexer pushes an AVI file in pieces of its own choosing.
#include "host/avi_push_delivery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void PutLE32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Chunk(std::vector<uint8_t> &out, const char *id, uint32_t size, uint8_t fill) {
  out.insert(out.end(), id, id + 4);
  PutLE32(out, size);
  out.insert(out.end(), size + (size & 1), fill);
}

// RIFF AVI with a 100-byte hdrl list, then LIST movi holding `sizes` as 00dc
// chunks. `headerSize` is the offset of the first chunk in the movie list.
std::vector<uint8_t> MakeAvi(const std::vector<uint32_t> &sizes, size_t &headerSize) {
  std::vector<uint8_t> movie;
  uint8_t fill = 1;
  for (uint32_t size : sizes) Chunk(movie, "00dc", size, fill++);
  std::vector<uint8_t> file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  PutLE32(file, 0);
  file.insert(file.end(), {'A', 'V', 'I', ' '});
  file.insert(file.end(), {'L', 'I', 'S', 'T'});
  PutLE32(file, 100);
  file.insert(file.end(), {'h', 'd', 'r', 'l'});
  file.insert(file.end(), 96, 0xEE);
  file.insert(file.end(), {'L', 'I', 'S', 'T'});
  PutLE32(file, static_cast<uint32_t>(movie.size() + 4));
  file.insert(file.end(), {'m', 'o', 'v', 'i'});
  headerSize = file.size();
  file.insert(file.end(), movie.begin(), movie.end());
  return file;
}

// The stream as a file, with every write it took.
class CRecordedStream : public CAviDestination {
 public:
  struct WriteCall {
    int64_t position;
    size_t size;
  };
  HRESULT Seek(int64_t target) override {
    position = target;
    seeks.push_back(target);
    return S_OK;
  }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    if (full) {
      written = 0;
      return S_OK;
    }
    if (file.size() < position + size) file.resize(position + size);
    std::memcpy(file.data() + position, data, size);
    writes.push_back({position, size});
    position += static_cast<int64_t>(size);
    written = size;
    return S_OK;
  }
  std::vector<uint8_t> file;
  std::vector<WriteCall> writes;
  std::vector<int64_t> seeks;
  int64_t position = 0;
  bool full = false;
};

// Pushes `file` in pieces of `piece` bytes.
HRESULT Push(CAviPushDelivery &delivery, const std::vector<uint8_t> &file, size_t from, size_t to, size_t piece) {
  for (size_t at = from; at < to; at += piece) {
    HRESULT result = delivery.Append(file.data() + at, std::min(piece, to - at));
    if (FAILED(result)) return result;
  }
  return S_OK;
}

TEST(AviPushDelivery, HeaderAreaFirstSkippedThenWholeChunkRunsThenTheMuxersHeaderAtZero) {
  size_t header = 0;
  std::vector<uint8_t> avi = MakeAvi({3000, 4001, 2500, 5000, 999, 6000}, header);
  // Pieces that cut chunk headers apart, as a muxer's buffers may.
  for (size_t piece : {size_t{5}, size_t{8}, size_t{1000}, avi.size()}) {
    SCOPED_TRACE(piece);
    CRecordedStream stream;
    CAviPushDelivery delivery(stream, 8000);
    ASSERT_EQ(Push(delivery, avi, 0, avi.size(), piece), S_OK);
    // The muxer goes back and rewrites its header area.
    std::vector<uint8_t> final = avi;
    final[4] = 0x55;
    ASSERT_EQ(delivery.MoveTo(0), S_OK);
    ASSERT_EQ(delivery.Append(final.data(), header), S_OK);
    ASSERT_EQ(delivery.Finish(), S_OK);

    ASSERT_GE(stream.seeks.size(), 2u);
    EXPECT_EQ(stream.seeks[0], static_cast<int64_t>(header)) << "the first seek skips the header area";
    EXPECT_EQ(stream.file, final);
    // Every movie write starts and ends at a chunk boundary, and all but the
    // last run hold at least 8000 bytes.
    std::vector<size_t> boundaries = {header};
    for (size_t at = header; at < avi.size();) {
      uint32_t size;
      std::memcpy(&size, avi.data() + at + 4, 4);
      at += 8 + size + (size & 1);
      boundaries.push_back(at);
    }
    ASSERT_GE(stream.writes.size(), piece < avi.size() ? 3u : 2u);
    for (size_t i = 0; i + 1 < stream.writes.size(); ++i) {
      const auto &w = stream.writes[i];
      auto isBoundary = [&](size_t at) {
        return std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end();
      };
      EXPECT_TRUE(isBoundary(static_cast<size_t>(w.position))) << w.position;
      EXPECT_TRUE(isBoundary(static_cast<size_t>(w.position) + w.size)) << w.position + w.size;
      if (i + 2 < stream.writes.size()) {
        EXPECT_GE(w.size, 8000u);
      }
    }
    // The header area is the last write.
    EXPECT_EQ(stream.writes.back().position, 0);
    EXPECT_EQ(stream.writes.back().size, header);
  }
}

TEST(AviPushDelivery, HeaderAreaIsWrittenAtTheEndWhenTheMuxerNeverGoesBack) {
  size_t header = 0;
  std::vector<uint8_t> avi = MakeAvi({100, 200, 300}, header);
  CRecordedStream stream;
  CAviPushDelivery delivery(stream, 1 << 20);
  ASSERT_EQ(Push(delivery, avi, 0, avi.size(), 64), S_OK);
  EXPECT_TRUE(stream.writes.empty()) << "a run under its size waits";
  ASSERT_EQ(delivery.Finish(), S_OK);
  EXPECT_EQ(stream.file, avi);
  EXPECT_EQ(stream.writes.back().position, 0);
}

TEST(AviPushDelivery, ALongChunkPassesThroughAsItComes) {
  size_t header = 0;
  const uint32_t longChunk = static_cast<uint32_t>(kMaxAviChunkWrite) + 1000;
  std::vector<uint8_t> avi = MakeAvi({500, longChunk, 700}, header);
  CRecordedStream stream;
  CAviPushDelivery delivery(stream, 1 << 20);
  ASSERT_EQ(Push(delivery, avi, 0, avi.size(), 1 << 20), S_OK);
  ASSERT_EQ(delivery.Finish(), S_OK);
  EXPECT_EQ(stream.file, avi);
  // The chunk before it goes alone, the long chunk in the pieces it came in.
  ASSERT_GE(stream.writes.size(), 4u);
  EXPECT_EQ(stream.writes[0].position, static_cast<int64_t>(header));
  EXPECT_EQ(stream.writes[0].size, 508u);
}

TEST(AviPushDelivery, FailuresAreAnswered) {
  std::vector<uint8_t> notAvi(4096, 0x47);
  CRecordedStream stream;
  CAviPushDelivery delivery(stream, 1 << 20);
  EXPECT_EQ(delivery.Append(notAvi.data(), notAvi.size()), kNotAnAviLayout);

  size_t header = 0;
  std::vector<uint8_t> avi = MakeAvi({3000, 3000, 3000}, header);
  CRecordedStream fullStream;
  fullStream.full = true;
  CAviPushDelivery full(fullStream, 4000);
  EXPECT_EQ(Push(full, avi, 0, avi.size(), avi.size()), static_cast<HRESULT>(0x80030070u));
}

}  // namespace
