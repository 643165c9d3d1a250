// Delivers a 2 GiB OpenDML AVI file (made once by ffmpeg: raw video and PCM
// audio) the way a multiplexer writes it, split at 100 MiB and rebuilt,
// against copying it in the same pieces into one plain file, in one run.
// Prints the ratio and the rebuild's time per volume.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "tests/pack/avi_driver.h"

namespace {

// A null data means the input could not be made; otherwise the size bytes stay mapped until the
// process ends.
struct Input {
  const unsigned char *data = nullptr;
  uint64_t size = 0;
};

// The initialiser runs once, on the first call, and its result is kept whether it worked or not:
// after a failure later calls hand back the same empty Input, and both benchmarks skip their run.
const Input &Source() {
  static Input input = [] {
    Input in;
    std::string path = BenchDirectory() + "/input.avi";
    // 60 seconds at 25 frames are 1500 frames of 1280 x 720 x 1.5 = 1,382,400 bytes, 2,073,600,000
    // in all before sound and headers.
    std::string command =
        "ffmpeg -v error -y -f lavfi -i color=c=gray:size=1280x720:rate=25 -f lavfi -i sine -t 60 "
        "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -f avi '" + path + "'";
    if (std::system(command.c_str()) != 0) return in;
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return in;
    void *mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives its descriptor.
    close(fd);
    if (mapped == MAP_FAILED) return in;
    in.data = static_cast<const unsigned char *>(mapped);
    in.size = static_cast<uint64_t>(info.st_size);
    return in;
  }();
  return input;
}

void BM_AviDelivery(benchmark::State &state) {
  const Input &in = Source();
  if (in.data == nullptr) {
    state.SkipWithError("ffmpeg could not make the input");
    return;
  }
  double perVolume = 0;
  for (auto _ : state) {
    CPackManager manager;
    AviDeliveryOptions options;
    options.boundary = 100 << 20;
    options.largestPiece = 1 << 20;
    AviDeliveryResult result = DeliverAvi(manager, in.data, in.size, BenchDirectory() + "/out.avi", options);
    if (!result.ok || !result.finalized) {
      state.SkipWithError(("delivery failed: " + result.error).c_str());
      return;
    }
    // Only the last iteration's figure survives, which is enough as each round is registered with
    // one iteration. 600 ms over 20 volumes give 30.
    perVolume = result.finalizeSeconds * 1000.0 / static_cast<double>(result.volumes.size());
    state.PauseTiming();
    // Removes just the volumes, since the directory also holds input.avi.
    for (const std::string &volume : result.volumes) std::filesystem::remove(volume);
    state.ResumeTiming();
  }
  state.counters["rebuild_ms_per_volume"] = perVolume;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size));
}

void BM_PlainCopy(benchmark::State &state) {
  const Input &in = Source();
  if (in.data == nullptr) {
    state.SkipWithError("ffmpeg could not make the input");
    return;
  }
  const uint64_t piece = 1 << 19;  // the delivery's mean piece
  for (auto _ : state) {
    uint64_t at = 0;
    if (!PlainWriteRound(state, "plain.avi", [&](const void *&data, size_t &length) {
          if (at >= in.size) return false;
          data = in.data + at;
          // The last piece takes what is left: 1,300,000 bytes would go out as 524,288, 524,288
          // and 251,424.
          length = static_cast<size_t>(std::min(piece, in.size - at));
          at += length;
          return true;
        })) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size));
}

}  // namespace

int main(int argc, char **argv) {
  // The input is made before any round starts, so ffmpeg does not run in between the rounds.
  Source();
  RegisterAlternatingRounds(3, {{"BM_AviDelivery", BM_AviDelivery}, {"BM_PlainCopy", BM_PlainCopy}});
  // The target is only printed: a lower ratio leaves the exit status unchanged.
  int status = RunBenchmarksWithRatios(argc, argv, {{"BM_AviDelivery", "BM_PlainCopy", "AVI delivery / plain copy", 0.9}});
  RemoveBenchDirectory();
  return status;
}
