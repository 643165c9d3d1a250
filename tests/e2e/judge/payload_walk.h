// The payload walks of the judge: each reads the files of one container
// format and adds every elementary stream's payload to its tally, skipping
// what a writer may add, repeat or rewrite around the payload (MPEG pack and
// system headers, stream maps, padding and navigation packets, PES headers;
// TS tables and null packets; AVI headers, indexes and JUNK).
//
// A walk keeps what crosses from one file into the next (a TS PES continues
// over a cut); the MPEG and AVI walks read every file alone, since every
// volume must be whole by itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/judge/byte_source.h"
#include "tests/e2e/judge/stream_tally.h"

enum class Container { kProgramStream, kTransport188, kTransport192, kAvi };

// What a walk found in one file besides the payload.
struct FileFacts {
  uint64_t junkBytes = 0;        // bytes that belong to no unit the walk knows
  uint64_t truncatedUnits = 0;   // units (packets, chunks) cut short by the file's end
  bool wholePackets = true;      // TS: the file is a whole number of aligned packets
};

class PayloadWalk {
 public:
  virtual ~PayloadWalk() = default;
  virtual FileFacts Walk(ByteSource &source, StreamTallies &streams) = 0;
};

std::unique_ptr<PayloadWalk> MakePayloadWalk(Container container);

// "ps", "ts", "ts188", "ts192", "avi"; false for anything else.
bool ParseContainer(const std::string &name, Container &container);
