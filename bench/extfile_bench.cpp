// Writing 1 GiB in 64 KiB blocks through the extended file, rolling over at
// the smallest boundary, against plain write() of the same blocks into one
// file, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "extfile/extended_file.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int64_t kTotal = 1LL << 30;

std::vector<BYTE> &Block() {
  static std::vector<BYTE> block(kBlock, 0x47);
  return block;
}

void BM_ExtendedFileWrite(benchmark::State &state) {
  for (auto _ : state) {
    std::string name = BenchDirectory() + "/movie.mpg";
    CUtilExtendedFile file;
    if (!file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   CREATE_ALWAYS, 0, nullptr, 0)) {
      state.SkipWithError("cannot open the set");
      return;
    }
    file.SetBoundary(kMinimumBoundary);
    for (int64_t done = 0; done < kTotal; done += kBlock) {
      DWORD written = 0;
      if (!file.Write(Block().data(), kBlock, &written, 0, TRUE, 0)) {
        state.SkipWithError("write failed");
        return;
      }
    }
    file.Close();
    state.PauseTiming();
    ResetBenchDirectory();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PlainWrite(benchmark::State &state) {
  for (auto _ : state) {
    int64_t done = 0;
    if (!PlainWriteRound(state, "plain.mpg", [&](const void *&data, size_t &length) {
          if (done >= kTotal) return false;
          data = Block().data();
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
  // Rounds alternate, so both see the same state of the disk and the cache.
  RegisterAlternatingRounds(5, {{"BM_ExtendedFileWrite", BM_ExtendedFileWrite}, {"BM_PlainWrite", BM_PlainWrite}});
  int status = RunBenchmarksWithRatios(
      argc, argv, {{"BM_ExtendedFileWrite", "BM_PlainWrite", "extended file / plain write()", 0.95}});
  RemoveBenchDirectory();
  return status;
}
