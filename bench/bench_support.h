// What the benchmarks share: one scratch directory per process, and rounds
// of a subject and its reference registered alternately, so both see the
// same state of the disk and the cache.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Under TAVWRITE_BENCH_DIR when set, else the system's temporary directory;
// made on first use.
const std::string &BenchDirectory();
// Empties the directory (between rounds, outside the timing).
void ResetBenchDirectory();
// Removes it (at exit).
void RemoveBenchDirectory();

// Registers `rounds` rounds of "name/round:N" for each of `runs` (a subject
// and its references), alternating, one iteration each, timed in
// milliseconds. Each round also counts the CPU its thread spent per GiB of
// the bytes it reports processed: "user_s_per_GiB" (the code's own work) and
// "sys_s_per_GiB" (mostly the kernel's copies of the writes).
struct BenchRun {
  const char *name;
  void (*run)(benchmark::State &);
};
void RegisterAlternatingRounds(int rounds, const std::vector<BenchRun> &runs);

// A reference run's file: each round writes the pieces `next` hands out
// (it sets the piece's address and length and answers false when done)
// with plain write() into a new file of the directory, which is removed
// outside the timing. A failure skips the run and answers false.
bool PlainWriteRound(benchmark::State &state, const char *leaf,
                     const std::function<bool(const void *&data, size_t &length)> &next);
