// Replays 1 GiB of MPEG-2 program stream through the pack manager, rolling
// over at the smallest boundary, against writing the same blocks into one
// plain file, in one run. The stream is built once in memory: 2048-byte
// packs, a video packet with PTS and DTS every twelfth pack.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "pack/mpeg_clock.h"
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

void BM_PackManagerReplay(benchmark::State &state) {
  std::vector<BYTE> block(kBlock);
  for (auto _ : state) {
    std::string name = BenchDirectory() + "/movie.mpg";
    CPackManager file;
    file.SetStreamFormat(0x0201);
    if (!file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   CREATE_ALWAYS, 0, nullptr, 0)) {
      state.SkipWithError("cannot open the set");
      return;
    }
    file.SetBoundary(kMinimumBoundary);
    // A staging buffer as the sink keeps it: what a write leaves is offered
    // again in front of the next block.
    std::vector<BYTE> staged;
    staged.reserve(2 * kBlock);
    const std::vector<BYTE> &source = Stream();
    for (int64_t done = 0; done < kTotal; done += kBlock) {
      size_t at = static_cast<size_t>(done % static_cast<int64_t>(source.size()));
      staged.insert(staged.end(), source.begin() + at, source.begin() + at + kBlock);
      DWORD written = 0;
      if (!file.Write(staged.data(), static_cast<DWORD>(staged.size()), &written, 0, TRUE, 0)) {
        state.SkipWithError("write failed");
        return;
      }
      staged.erase(staged.begin(), staged.begin() + written);
    }
    for (int i = 0; i < 4 && !staged.empty(); ++i) {
      DWORD written = 0;
      file.Write(staged.data(), static_cast<DWORD>(staged.size()), &written, 0, TRUE, 1);
      staged.erase(staged.begin(), staged.begin() + written);
    }
    file.Close();
    state.PauseTiming();
    ResetBenchDirectory();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PlainCopy(benchmark::State &state) {
  // The same staging copy as the replay makes, so that the ratio tells what
  // the pack manager costs, not what staging costs.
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

}  // namespace

int main(int argc, char **argv) {
  Stream();
  RegisterAlternatingRounds(5, "BM_PackManagerReplay", BM_PackManagerReplay, "BM_PlainCopy", BM_PlainCopy);
  int status = RunBenchmarksWithRatios(
      argc, argv, {{"BM_PackManagerReplay", "BM_PlainCopy", "pack manager / plain copy", 0.9}});
  RemoveBenchDirectory();
  return status;
}
