// Delivers an AVI file through CPackManager the way a multiplexer writes
// through the pin's stream interface (reserve margin off): a seek past the
// header area (to the first chunk inside "movi"), the rest in file order in
// pieces of mixed sizes (or a chunk a write) without seeks between them, optionally every "ix##"
// first as zeros and patched at the end, then the header area at 0, then
// FinalizeVolumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/pack_manager.h"
#include "riff/avi_layout.h"

struct AviReplayOptions {
  int64_t boundary = 0xAFFFFF;
  bool zeroIndexes = false;     // "ix##" written as zeros first, patched at the end
  uint32_t seed = 1;            // chooses the piece sizes
  uint32_t largestPiece = 300000;
  // One chunk a write (a RIFF form or list by its 12-byte header), as a
  // multiplexer writes a sample a write, instead of pieces of mixed sizes.
  bool wholeChunks = false;
};

struct AviReplayResult {
  bool ok = false;
  std::string error;
  bool finalized = false;            // FinalizeVolumes' answer
  std::vector<std::string> volumes;  // file names, in order
  uint32_t headerSize = 0;
  DWORD state = 0;
  double finalizeSeconds = 0;  // how long FinalizeVolumes ran
};

// Runs the delivery on `file` (a fresh object or one the caller prepared,
// e.g. with a trace); the set stays open when `keepOpen` is set.
AviReplayResult ReplayAvi(CPackManager &file, const unsigned char *data, uint64_t size,
                             const std::string &output, const AviReplayOptions &options,
                             bool keepOpen = false);
