// Runs the registered benchmarks and prints, for each named pair, how the
// first one's throughput compares with the second one's, measured in the
// same run.
#pragma once

#include <string>
#include <vector>

struct BenchRatio {
  std::string subject;    // benchmark name, e.g. "BM_ExtendedFileWrite"
  std::string reference;  // e.g. "BM_PlainWrite"
  std::string label;      // what the ratio says
  double target;          // the least ratio aimed at (printed alongside)
};

// Google Benchmark's main with the ratios printed at the end: the best round
// of each (benchmarks named "name/round:N" are rounds of "name"). Answers the
// process exit code.
int RunBenchmarksWithRatios(int argc, char **argv, const std::vector<BenchRatio> &ratios);
