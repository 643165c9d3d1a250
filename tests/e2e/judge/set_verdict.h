// The judge's verdict on one volume set against its input: the volumes and
// their sizes against the boundary, what the payload walk found in each, and
// every stream's payload over the volumes against the input's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/judge/payload_walk.h"

struct VolumeFacts {
  std::string file;
  uint64_t size = 0;
  bool overBoundary = false;
  FileFacts facts;
};

struct SetVerdict {
  Container container = Container::kProgramStream;
  uint64_t boundary = 0;
  uint64_t inputSize = 0;
  FileFacts inputFacts;
  std::vector<VolumeFacts> volumes;
  StreamTallies input;
  StreamTallies output;

  int OverBoundary() const;
  bool PayloadEqual() const;
  bool WholePackets() const;  // every volume a whole number of TS packets
  // Over no boundary, payload equal and, for TS, whole packets.
  bool Passes() const;
};

// The files of the set that `firstVolume` names, in order, as far as they
// exist.
std::vector<std::string> ListVolumeFiles(const std::string &firstVolume);

// Walks the input and the volumes; false with `error` when a file cannot be
// read or there is no volume.
bool JudgeSet(Container container, const std::string &input, const std::vector<std::string> &volumes,
              uint64_t boundary, SetVerdict &verdict, std::string &error);

// One fact a line, key=value, in a fixed order.
std::string FormatVerdict(const SetVerdict &verdict);
