#include "bench/bench_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

void RegisterAlternatingRounds(int rounds, const std::vector<BenchRun> &runs) {
  for (int round = 1; round <= rounds; ++round) {
    const std::string suffix = "/round:" + std::to_string(round);
    for (const BenchRun &run : runs) {
      benchmark::RegisterBenchmark((run.name + suffix).c_str(), run.run)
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
