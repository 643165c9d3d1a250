#include "bench/bench_support.h"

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

void RegisterAlternatingRounds(int rounds, const char *subject, void (*subjectRun)(benchmark::State &),
                               const char *reference, void (*referenceRun)(benchmark::State &)) {
  for (int round = 1; round <= rounds; ++round) {
    std::string suffix = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark((subject + suffix).c_str(), subjectRun)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark((reference + suffix).c_str(), referenceRun)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}
