// tavjudge: judges a volume set against the stream it was written from.
//
//   tavjudge CONTAINER INPUT FIRST-VOLUME BOUNDARY
//       CONTAINER is ps, ts (ts188), ts192 or avi; BOUNDARY in bytes (decimal,
//       0x hex, or with K, M, G). Prints one fact a line (key=value) and
//       exits 0 when no volume is over the boundary, every stream's payload
//       over the volumes equals the input's and, for TS, every volume is a
//       whole number of packets; 1 when not; 2 when it cannot judge.
//   tavjudge volumes FIRST-VOLUME
//       Prints the files of the set, one a line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/judge/set_verdict.h"

namespace {

bool ParseBytes(const std::string &text, uint64_t &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  value = std::strtoull(text.c_str(), &end, 0);
  std::string unit = end;
  if (unit == "K") value <<= 10;
  else if (unit == "M") value <<= 20;
  else if (unit == "G") value <<= 30;
  else if (!unit.empty()) return false;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tavjudge ps|ts|ts188|ts192|avi INPUT FIRST-VOLUME BOUNDARY\n"
               "       tavjudge volumes FIRST-VOLUME\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "volumes") {
    for (const std::string &file : ListVolumeFiles(argv[2])) std::printf("%s\n", file.c_str());
    return 0;
  }
  Container container;
  uint64_t boundary = 0;
  if (argc != 5 || !ParseContainer(argv[1], container) || !ParseBytes(argv[4], boundary)) return Usage();
  SetVerdict verdict;
  std::string error;
  if (!JudgeSet(container, argv[2], ListVolumeFiles(argv[3]), boundary, verdict, error)) {
    std::fprintf(stderr, "tavjudge: %s\n", error.c_str());
    return 2;
  }
  std::fputs(FormatVerdict(verdict).c_str(), stdout);
  return verdict.Passes() ? 0 : 1;
}
