// Replays 1 GiB of MPEG-2 program stream through the pack manager, rolling
// over at the smallest boundary, against writing the same blocks into one
// plain file, in one run. The stream is built once in memory: 2048-byte
// packs, a video packet with PTS and DTS every twelfth pack.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "filter/staging_writer.h"
#include "media/mpeg_clock.h"
#include "pack/pack_manager.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int64_t kTotal = 1LL << 30;
constexpr size_t kPack = 2048;

// One period of the stream (a multiple of the block size), repeated.
const std::vector<BYTE> &Stream() {
  static std::vector<BYTE> stream = [] {
    std::vector<BYTE> s(kBlock * 16, 0x55);
    for (size_t i = 0; i * kPack < s.size(); ++i) {
      BYTE *p = s.data() + i * kPack;
      const BYTE header[14] = {0, 0, 1, 0xBA, 0, 0, 0, 0, 0, 0, 0x01, 0x89, 0xC3, 0xF8};
      std::memcpy(p, header, 14);
      WriteMpeg2Scr(p + 4, static_cast<int64_t>(i) * 100, 0, false);
      BYTE *packet = p + 14;
      size_t length = kPack - 14 - 6;
      const BYTE start[9] = {0, 0, 1, 0xE0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length),
                             0x81, 0xC0, 10};
      std::memcpy(packet, start, 9);
      int64_t dts = 0x1000 + static_cast<int64_t>(i) * 3600;
      WriteTimeStamp(packet + 9, kPtsWithDtsPrefix, i % 12 == 0 ? dts + 7200 : dts);
      WriteTimeStamp(packet + 14, kDtsPrefix, dts);
    }
    return s;
  }();
  return stream;
}

// The lengths the replay's writes took, from its first round: each write
// ends where a pack starts, so the pieces are not page-aligned.
std::vector<DWORD> &ReplayPieces() {
  static std::vector<DWORD> pieces;
  return pieces;
}

// The pack manager, recording the lengths its writes took while asked to.
class RecordingPackManager : public CPackManager {
 public:
  bool record = false;
  BOOL Write(const void *data, DWORD length, DWORD *written, int64_t reserved, BOOL reserveMargin,
             DWORD hint) override {
    BOOL ok = CPackManager::Write(data, length, written, reserved, reserveMargin, hint);
    if (record && *written != 0) ReplayPieces().push_back(*written);
    return ok;
  }
};

void BM_PackManagerReplay(benchmark::State &state) {
  bool record = ReplayPieces().empty();
  for (auto _ : state) {
    std::string name = BenchDirectory() + "/movie.mpg";
    RecordingPackManager file;
    file.SetStreamFormat(0x0201);
    if (!file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   CREATE_ALWAYS, 0, nullptr, 0)) {
      state.SkipWithError("cannot open the set");
      return;
    }
    file.SetBoundary(kMinimumBoundary);
    // The sink's staging writer: its ring, its commits and its drain.
    CStagingWriter staging(file);
    if (!staging.CreateRing()) {
      state.SkipWithError("no staging ring");
      return;
    }
    file.record = record;
    const std::vector<BYTE> &source = Stream();
    for (int64_t done = 0; done < kTotal; done += kBlock) {
      size_t at = static_cast<size_t>(done % static_cast<int64_t>(source.size()));
      if (FAILED(staging.Stage(source.data() + at, static_cast<DWORD>(kBlock)))) {
        state.SkipWithError("write failed");
        return;
      }
    }
    file.record = false;
    record = false;
    staging.Drain();
    file.Close();
    state.PauseTiming();
    ResetBenchDirectory();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PlainCopy(benchmark::State &state) {
  // A copy of every block as the replay's staging makes one, so that the
  // ratio tells what the pack manager costs, not what staging costs.
  std::vector<BYTE> staged(kBlock);
  const std::vector<BYTE> &source = Stream();
  for (auto _ : state) {
    int64_t done = 0;
    if (!PlainWriteRound(state, "plain.mpg", [&](const void *&data, size_t &length) {
          if (done >= kTotal) return false;
          size_t at = static_cast<size_t>(done % static_cast<int64_t>(source.size()));
          std::memcpy(staged.data(), source.data() + at, kBlock);
          data = staged.data();
          length = kBlock;
          done += kBlock;
          return true;
        })) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

// The same bytes in the pieces the replay wrote them in: what the pack
// manager's parsing and roll-over cost, apart from the kernel's cost of
// pieces that end inside a page.
void BM_PlainCopyInReplayPieces(benchmark::State &state) {
  const std::vector<BYTE> &source = Stream();
  // Two periods back to back, so that every piece lies in one run of bytes.
  std::vector<BYTE> twice(source);
  twice.insert(twice.end(), source.begin(), source.end());
  std::vector<BYTE> staged(source.size());
  for (auto _ : state) {
    if (ReplayPieces().empty()) {
      state.SkipWithError("the replay has not run");
      return;
    }
    size_t piece = 0;
    int64_t done = 0;
    if (!PlainWriteRound(state, "pieces.mpg", [&](const void *&data, size_t &length) {
          if (piece == ReplayPieces().size()) return false;
          length = std::min<size_t>(ReplayPieces()[piece++], source.size());
          std::memcpy(staged.data(), twice.data() + done % static_cast<int64_t>(source.size()), length);
          data = staged.data();
          done += static_cast<int64_t>(length);
          return true;
        })) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

int main(int argc, char **argv) {
  Stream();
  RegisterAlternatingRounds(5, {{"BM_PackManagerReplay", BM_PackManagerReplay},
                                {"BM_PlainCopy", BM_PlainCopy},
                                {"BM_PlainCopyInReplayPieces", BM_PlainCopyInReplayPieces}});
  int status = RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_PackManagerReplay", "BM_PlainCopy", "pack manager / plain copy in 64 KiB blocks", 0.9},
       {"BM_PackManagerReplay", "BM_PlainCopyInReplayPieces", "pack manager / plain copy in its pieces", 0.9}});
  RemoveBenchDirectory();
  return status;
}
