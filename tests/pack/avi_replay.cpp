/*
 * Replays an AVI held in memory into a pack manager, out of file order, and reports the volumes
 * that come out. Two local lambdas do the positioning and writing and share result.error: the
 * first failure fills it, and the later delivery steps run only while it is empty. Once the set is
 * open, volume names and state are collected even after a failure.
 */
#include "tests/pack/avi_replay.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "filter/staging_writer.h"
#include "util/byte_codec.h"
#include "riff/avi_layout.h"
#include "riff/chunk_id.h"

namespace {

// Xorshift generator: zero would map to itself forever, so the caller must start from a nonzero
// state.
uint32_t NextRandom(uint32_t &x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace

AviReplayResult ReplayAvi(CPackManager &file, const unsigned char *data, uint64_t size,
                             const std::string &output, const AviReplayOptions &options, bool keepOpen) {
  AviReplayResult result;
  const uint64_t header = FindFirstMovieChunk(data, size);
  if (header == 0) {
    result.error = "no movi list";
    return result;
  }
  std::vector<uint64_t> indexes;
  // Offsets in the input; left empty without zeroIndexes, which turns the patch loop further down
  // into a no-op.
  if (options.zeroIndexes) indexes = FindChunks(data, size, kCodeIx);
  if (!file.SetStreamFormat(0x2001)) {
    result.error = "format refused";
    return result;
  }
  if (!file.Open(CHeapString(output.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                 CREATE_ALWAYS, 0, nullptr, 0)) {
    result.error = "cannot open the set";
    return result;
  }
  file.SetBoundary(options.boundary);

  CStagingWriter staging(file);
  std::vector<unsigned char> piece;
  // Writes [from, to) of the input, re-offering what a write did not take.
  auto write = [&](uint64_t from, uint64_t to, bool zeroed) {
    while (from < to && result.error.empty()) {
      DWORD n = static_cast<DWORD>(to - from);
      piece.assign(data + from, data + from + n);
      if (zeroed) {
        for (uint64_t p : indexes) {
          uint64_t end = p + 8 + GetLE32(data + p + 4);
          // A piece may hold only part of an index, so just the overlap is cleared: for an index
          // at 1000 to 1100 and a piece from 1050 to 1300, the piece's first 50 bytes.
          uint64_t lo = std::max(p, from);
          uint64_t hi = std::min(end, from + n);
          if (lo < hi) memset(piece.data() + (lo - from), 0, hi - lo);
        }
      }
      // As the pin's stream writes: straight to the file, across split points.
      DWORD written = 0;
      HRESULT wrote = staging.WriteAcrossSplits(piece.data(), n, FALSE, &written);
      if (FAILED(wrote)) {
        result.error = "write failed at " + std::to_string(from);
        return;
      }
      // Ends the replay here, since re-offering bytes that are not taken would loop forever.
      if (wrote == S_FALSE) {
        result.error = "no progress at " + std::to_string(from + written);
        return;
      }
      from += written;
    }
  };
  auto seek = [&](uint64_t position) {
    int64_t reached = 0;
    if (!file.SetPosition(static_cast<int64_t>(position), &reached, FILE_BEGIN) ||
        reached != static_cast<int64_t>(position)) {
      result.error = "seek failed to " + std::to_string(position);
    }
  };

  seek(header);
  // The low bit keeps the state nonzero; seeds 2 and 3 therefore give the same pieces.
  uint32_t random = options.seed | 1u;
  for (uint64_t at = header; at < size && result.error.empty();) {
    uint64_t n = 1 + NextRandom(random) % options.largestPiece;
    // Now and then a tiny piece that ends inside a chunk header.
    if (NextRandom(random) % 7 == 0) n = 1 + NextRandom(random) % 11;
    if (options.wholeChunks && size - at >= 8) {
      const bool list = memcmp(data + at, "RIFF", 4) == 0 || memcmp(data + at, "LIST", 4) == 0;
      const uint64_t chunk = GetLE32(data + at + 4);
      // A list counts as its header alone, so the next round starts at its first child. Other
      // chunks include the pad byte: 7 data bytes make a write of 16.
      n = list ? 12 : 8 + chunk + (chunk & 1);
    }
    n = std::min<uint64_t>(n, size - at);
    write(at, at + n, options.zeroIndexes);
    at += n;
  }
  for (uint64_t p : indexes) {
    if (!result.error.empty()) break;
    seek(p);
    write(p, p + 8 + GetLE32(data + p + 4), false);
  }
  if (result.error.empty()) seek(0);
  // The header area in two pieces.
  if (result.error.empty()) write(0, header / 2, false);
  if (result.error.empty()) write(header / 2, header, false);
  if (result.error.empty()) {
    auto begun = std::chrono::steady_clock::now();
    result.finalized = file.FinalizeVolumes() != FALSE;
    result.finalizeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  }
  result.headerSize = file.GetVolumeHeaderSize();
  result.state = file.State();
  for (int32_t i = 0; i < file.VolumeCount(); ++i) {
    CHeapString name;
    file.GetVolumeName(i, name);
    result.volumes.emplace_back(name.Text());
  }
  // Close runs after a failed delivery too, but its own failure never replaces an earlier error.
  if (!keepOpen && !file.Close() && result.error.empty()) result.error = "close failed";
  result.ok = result.error.empty();
  return result;
}
