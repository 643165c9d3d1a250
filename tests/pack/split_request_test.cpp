// Split requests through the pack manager, written the way the sink
// writes (its staging writer): a request takes effect at the first random
// access point of the bytes accepted after it, however far the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter/staging_writer.h"
#include "pack/pack_manager.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "ts_builder.h"

namespace {

// A transport stream of H.264 units, an IDR every fifth; `idrAt` gets the
// offsets of the IDR units' first packets.
TsBytes GopStream(std::vector<size_t> *idrAt) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  for (int i = 0; i < 40; ++i) {
    const bool idr = i % 5 == 0;
    if (idr) idrAt->push_back(ts.bytes.size());
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(idr, idr, 3000), idr);
  }
  return ts.bytes;
}

struct Written {
  std::vector<int64_t> starts;  // logical start of every volume
  int64_t size = 0;
};

// Stages `stream` in samples of 4000 bytes and asks for a new volume once
// `requestAfter` bytes were staged, as the sink does (the bytes accepted so far).
Written WriteWithRequest(const TsBytes &stream, size_t requestAfter, const std::string &name) {
  Written result;
  CPackManager file;
  EXPECT_TRUE(file.SetStreamFormat(0x0202));
  EXPECT_TRUE(file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_ALWAYS, 0, nullptr, 0));
  file.SetBoundary(kMinimumBoundary);
  CStagingWriter staging(file);
  EXPECT_TRUE(staging.CreateRing());
  bool requested = false;
  for (size_t at = 0; at < stream.size(); at += 4000) {
    if (!requested && at >= requestAfter) {
      file.RequestSplit(file.LogicalSize() + staging.Staged());
      requested = true;
    }
    const size_t n = std::min<size_t>(4000, stream.size() - at);
    EXPECT_EQ(S_OK, staging.Stage(stream.data() + at, static_cast<DWORD>(n)));
  }
  EXPECT_EQ(S_OK, staging.Drain());
  EXPECT_EQ(0u, staging.Staged());
  for (int32_t i = 0; i < file.VolumeCount(); ++i) result.starts.push_back(file.GetVolumeStart(i));
  result.size = file.LogicalSize();
  file.Close();
  return result;
}

TEST(SplitRequest, TheNextVolumeBeginsAtTheFirstRandomAccessPointAfterTheRequest) {
  UseIsolatedRegistry();
  std::vector<size_t> idrAt;
  const TsBytes stream = GopStream(&idrAt);
  ASSERT_EQ(8u, idrAt.size());
  struct Case {
    const char *what;
    size_t requestAfter;  // bytes staged when the request comes (a multiple of 4000)
  };
  const Case cases[] = {
      {"inside a group of pictures", 40000},
      {"early in the stream", 8000},
      {"right on a random-access point's packet", idrAt[5] / 4000 * 4000},
  };
  TempDir dir;
  int run = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Written written = WriteWithRequest(stream, c.requestAfter, dir.File("r" + std::to_string(run++) + ".ts"));
    const auto next = std::lower_bound(idrAt.begin(), idrAt.end(), c.requestAfter);
    ASSERT_NE(idrAt.end(), next);
    ASSERT_EQ(2u, written.starts.size());
    EXPECT_EQ(static_cast<int64_t>(*next), written.starts[1]);
    EXPECT_EQ(static_cast<int64_t>(stream.size()), written.size);  // nothing lost or doubled
  }
}

TEST(SplitRequest, ARequestBehindTheLastRandomAccessPointCutsNothing) {
  UseIsolatedRegistry();
  std::vector<size_t> idrAt;
  const TsBytes stream = GopStream(&idrAt);
  TempDir dir;
  const Written written = WriteWithRequest(stream, (idrAt.back() / 4000 + 1) * 4000, dir.File("late.ts"));
  EXPECT_EQ(1u, written.starts.size());
  EXPECT_EQ(static_cast<int64_t>(stream.size()), written.size);
}

}  // namespace
