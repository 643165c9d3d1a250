// Replays a file through CPackManager the way the sink writes, through the
// sink's staging writer (filter/staging_writer.h): samples staged in its ring
// and committed from 16 KiB on, then drained with hint 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_manager.h"

struct ReplayOptions {
  uint32_t code = 0x0201;
  int64_t boundary = 0xAFFFFF;
  size_t chunk = 20000;  // bytes arriving per sample
  // The sink's drain ends at the first write that takes nothing; when false
  // the flush goes on until nothing is left (bounded).
  bool stopAtEmptyWrite = false;
};

struct ReplayResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> volumes;  // file names, in order
  uint32_t headerSize = 0;           // bytes at the head of every later volume
  size_t leftOver = 0;               // staged bytes never written
};

ReplayResult ReplayThroughPackManager(const std::string &input, const std::string &output,
                                      const ReplayOptions &options);
