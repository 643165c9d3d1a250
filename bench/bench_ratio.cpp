#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

// Remembers the mean real time per iteration of every run it reports.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // Rounds of one benchmark ("name/round:3") count as one; the best
      // round stands, as the least disturbed by the rest of the machine.
      std::string name = run.run_name.function_name;
      name = name.substr(0, name.find('/'));
      double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto found = seconds.find(name);
      if (found == seconds.end() || perIteration < found->second) seconds[name] = perIteration;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double SecondsPerIteration(const std::string &name) const {
    auto found = seconds.find(name);
    return found == seconds.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> seconds;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char **argv, const std::vector<BenchRatio> &ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const BenchRatio &ratio : ratios) {
    double subject = reporter.SecondsPerIteration(ratio.subject);
    double reference = reporter.SecondsPerIteration(ratio.reference);
    if (subject <= 0 || reference <= 0) continue;
    // Throughput ratio: the same bytes in each iteration of both.
    double value = reference / subject;
    printf("ratio %-40s %.3f (best rounds; target at least %.2f)\n", ratio.label.c_str(), value,
           ratio.target);
  }
  return 0;
}
