/*
 * Runs DeliverStream from a real file into a fake link that offers its own buffers. The link keeps
 * what was filled in, can refuse a chosen sample, and counts data handed over by copy, which must
 * not happen. Afterwards the samples, the returned totals and the progress callbacks are compared
 * with the input.
 */
#include "cli/stream_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/temp_dir.h"

namespace {

// 65536 * 13 is a multiple of 256, so without the i / 509 term full samples would look alike. With
// it the second sample starts with 128 and the first with 0, and swapped samples show.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  return bytes;
}

// Samples of its own buffers, filled in place: what each held, and whether
// anything was handed over as a copy instead.
class CFillingLink : public IWriterLink {
 public:
  HRESULT Create() override { return S_OK; }
  HRESULT SetRegistryBase(const std::string &) override { return S_OK; }
  HRESULT SetFileName(const std::string &) override { return S_OK; }
  HRESULT SetExtendedAccess(bool) override { return S_OK; }
  HRESULT SetBoundary(int64_t) override { return S_OK; }
  HRESULT GetBoundary(int64_t &boundary) override {
    boundary = 0;
    return S_OK;
  }
  HRESULT ReloadSettings() override { return S_OK; }
  HRESULT Connect(DWORD, size_t) override { return S_OK; }
  HRESULT Run() override { return S_OK; }
  // Delivery through this path is a failure of the test: it is counted and refused.
  HRESULT Deliver(const void *, size_t) override {
    ++copies;
    return E_UNEXPECTED;
  }
  HRESULT DeliverFilled(size_t capacity, const SampleFill &fill, size_t &got) override {
    std::string buffer(capacity, '\0');
    // The callback reads straight into the link's buffer and sets `got`, which may be less than
    // the capacity.
    HRESULT result = fill(buffer.data(), capacity, got);
    // An empty fill marks the end of the input and must not leave an empty sample.
    if (FAILED(result) || got == 0) return result;
    // The refusal comes after the fill, so these bytes have left the input but must not count as
    // delivered. With refuseAt 2, samples 0 and 1 are kept.
    if (refuseAt >= 0 && static_cast<int>(samples.size()) == refuseAt) return static_cast<HRESULT>(0x80070070u);
    samples.push_back(buffer.substr(0, got));
    return S_OK;
  }
  CAviDestination *Stream() override { return nullptr; }
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  std::vector<std::string> TakeNewVolumes() override { return {}; }

  int refuseAt = -1;
  int copies = 0;
  std::vector<std::string> samples;
};

// Every byte reaches a sample it was read into, in order and once; the last
// sample is short (an input that ends on a sample's end has no short one),
// and a refused sample ends the delivery with what was taken before it.
TEST(CliStreamDelivery, TheInputIsReadIntoTheSamplesOwnBuffers) {
  // `samples` lists the expected sizes: 300000 is 4 * 65536 + 37856.
  struct Case {
    size_t inputSize;
    size_t sampleSize;
    int refuseAt;
    std::vector<size_t> samples;
  };
  const Case cases[] = {
      {300000, 65536, -1, {65536, 65536, 65536, 65536, 37856}},
      {4 * 65536, 65536, -1, {65536, 65536, 65536, 65536}},
      {1000, 65536, -1, {1000}},
      {300000, 65536, 2, {65536, 65536}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.inputSize) + " in samples of " + std::to_string(c.sampleSize));
    TempDir dir;
    const std::string bytes = Pattern(c.inputSize);
    ASSERT_TRUE(WriteWholeFile(dir.File("in.ts"), bytes));
    CInputReader input;
    ASSERT_EQ(input.Open(dir.File("in.ts")), S_OK);
    CFillingLink link;
    link.refuseAt = c.refuseAt;
    std::vector<int64_t> heard;
    StreamDeliveryResult outcome =
        DeliverStream(input, link, c.sampleSize, [&heard](int64_t done) { heard.push_back(done); });

    EXPECT_EQ(link.copies, 0);
    std::string joined;
    for (const std::string &sample : link.samples) joined += sample;
    std::vector<size_t> sizes;
    for (const std::string &sample : link.samples) sizes.push_back(sample.size());
    EXPECT_EQ(sizes, c.samples);
    // A refused delivery leaves a prefix, 131072 bytes in the last row, so the comparison covers
    // what arrived. The full length is checked below on success.
    EXPECT_EQ(joined, bytes.substr(0, joined.size()));
    EXPECT_EQ(outcome.delivered, static_cast<int64_t>(joined.size()));
    ASSERT_FALSE(heard.empty());
    // The callback gets the running total, so its last value has to agree with the result even
    // after a refusal.
    EXPECT_EQ(heard.back(), outcome.delivered);
    if (c.refuseAt >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(outcome.result), 0x80070070u);
      EXPECT_STREQ(outcome.failedStep, "write");
    } else {
      EXPECT_EQ(outcome.result, S_OK);
      EXPECT_EQ(joined.size(), bytes.size());
    }
  }
}

}  // namespace
