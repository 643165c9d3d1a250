/*
 * Gives the benchmarks a scratch directory, rounds that take turns and a plain write() loop to
 * compare with. Each registered round is wrapped, so that CPU time is read before and after the
 * benchmark function and divided by the bytes that function reported. The directory's path is
 * fixed on first use, and the program has to remove it itself once the last round is over.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// The process id keeps two runs at once apart: with the variable set to /data and id 4711 the path
// is /data/tavwrite-bench-4711. A directory that cannot be made throws.
const std::string &BenchDirectory() {
  static const std::string dir = [] {
    const char *chosen = std::getenv("TAVWRITE_BENCH_DIR");
    std::string path = chosen != nullptr ? chosen : std::filesystem::temp_directory_path().string();
    path += "/tavwrite-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

void ResetBenchDirectory() {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(BenchDirectory(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

void RemoveBenchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(BenchDirectory(), ignored);
}

namespace {

// The calling thread's CPU seconds so far, user and system apart.
struct CpuSeconds {
  double user = 0;
  double system = 0;
};

CpuSeconds ThreadCpuSeconds() {
  struct rusage usage {};
#ifdef RUSAGE_THREAD
  getrusage(RUSAGE_THREAD, &usage);
#else
  // Here the figures cover the whole process, not just the calling thread.
  getrusage(RUSAGE_SELF, &usage);
#endif
  CpuSeconds seconds;
  seconds.user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  seconds.system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  return seconds;
}

// Runs `run` and sets the counters of its CPU per GiB, from the bytes it
// gave SetBytesProcessed (nothing when it gave none).
void RunCountingCpu(void (*run)(benchmark::State &), benchmark::State &state) {
  const CpuSeconds start = ThreadCpuSeconds();
  run(state);
  const CpuSeconds end = ThreadCpuSeconds();
  auto bytes = state.counters.find("bytes_per_second");
  if (bytes == state.counters.end() || bytes->second.value <= 0) return;
  // Despite the counter's name its value is still the plain byte total here, as the library
  // divides by time only after the function returns: 2 GiB and 3 s of user time give 1.5.
  const double gib = bytes->second.value / static_cast<double>(1LL << 30);
  state.counters["user_s_per_GiB"] = (end.user - start.user) / gib;
  state.counters["sys_s_per_GiB"] = (end.system - start.system) / gib;
}

}  // namespace

void RegisterAlternatingRounds(int rounds, const std::vector<BenchRun> &runs) {
  // With rounds as the outer loop, A and B register as A1, B1, A2, B2. The slash in the suffix
  // matters: the ratio report takes the name up to it to merge the rounds.
  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    for (const BenchRun &run : runs) {
      benchmark::RegisterBenchmark((run.name + suffix).c_str(),
                                   [fn = run.run](benchmark::State &state) { RunCountingCpu(fn, state); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
}

bool PlainWriteRound(benchmark::State &state, const char *leaf,
                     const std::function<bool(const void *&data, size_t &length)> &next) {
  const std::string name = BenchDirectory() + "/" + leaf;
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return false;
  }
  const void *data = nullptr;
  size_t length = 0;
  while (next(data, length)) {
    // A short write counts as a failure too; the file then stays until the directory is removed.
    if (write(fd, data, length) != static_cast<ssize_t>(length)) {
      state.SkipWithError("write failed");
      close(fd);
      return false;
    }
  }
  close(fd);
  state.PauseTiming();
  std::filesystem::remove(name);
  state.ResumeTiming();
  return true;
}
