// Feeds arbitrary bytes to the program stream splitter through the pack
// manager as the sink would: probing, then scanning with and without the
// boundary near and with the release hint, each write in a block of exactly
// its size so a read or a rewrite past it shows; to the splitter's trim of
// a write to its last pack; to the access unit and audio frame scanners in
// pieces; and to the edges of a cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/access_unit.h"
#include "media/audio_frame.h"
#include "media/mpeg_units.h"
#include "pack/mpeg_cut_edges.h"
#include "pack/pack_manager.h"
#include "pack/ps_split.h"

namespace {

const DWORD kCodes[] = {kFormatMpeg1Program, kFormatMpeg2Program, kFormatDvdProgram,
                        kFormatMpeg1Audio, kFormatMpeg2Audio, kFormatMpeg1VideoCd};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The writer's settings stay out of the user's store.
  setenv("TAVWRITE_USER_REGISTRY", "/dev/null", 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", "/dev/null", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint8_t control = data[0];
  data += 1;
  size -= 1;
  static CPackManager pm;
  pm.SetStreamFormat(kCodes[control % 6]);
  // Writes of a size the control byte chooses; what a write leaves is
  // offered again in front of the next bytes, as the sink does.
  const size_t piece = 64 + (control >> 3) * 97;
  std::vector<uint8_t> staged;
  size_t at = 0;
  for (int round = 0; round < 64 && (at < size || !staged.empty()); ++round) {
    const size_t take = size - at < piece ? size - at : piece;
    staged.insert(staged.end(), data + at, data + at + take);
    at += take;
    const bool last = at == size;
    std::vector<uint8_t> block(staged);  // exactly the write's bytes
    DWORD length = static_cast<DWORD>(block.size());
    const BOOL nearBoundary = (round + control) % 3 == 0;
    pm.ProcessData(block.data(), &length, nearBoundary, last ? kHintRelease : kHintMoreFollows);
    if (length > block.size()) __builtin_trap();  // a write is never raised
    if (pm.State() == kPhaseProbing && pm.ProgramStream().ProbeCount() > kProbeWriteLimit) __builtin_trap();
    staged.assign(block.begin() + length, block.end());
    if (last && length == 0) break;
  }

  // The trim ends a write at a pack start code inside it, or takes nothing.
  {
    std::vector<uint8_t> block(data, data + size);
    uint32_t length = static_cast<uint32_t>(block.size());
    CPsSplitter::TrimToLastPack(block.data(), &length);
    if (length > block.size()) __builtin_trap();
    if (length != 0 && (block.size() - length < 4 || block[length] != 0 || block[length + 1] != 0 ||
                        block[length + 2] != 1 || block[length + 3] != kPackId)) {
      __builtin_trap();
    }
  }

  CVideoAccessUnits video(GuessVideoCodec(data, size));
  CAudioFrames audio(GuessAudioCodec(data, size));
  std::vector<AccessUnitStart> units;
  std::vector<uint64_t> frames;
  for (size_t from = 0; from < size; from += piece) {
    const size_t n = size - from < piece ? size - from : piece;
    std::vector<uint8_t> chunk(data + from, data + from + n);
    video.Scan(chunk.data(), chunk.size(), &units);
    audio.Scan(chunk.data(), chunk.size(), &frames);
  }
  video.ParameterSets();

  // The edges of a cut at the first byte, for a stream of each kind: the
  // bytes keep their count, the tail is what the plan said.
  const VideoCodec codecs[] = {VideoCodec::kMpegVideo, VideoCodec::kH264, VideoCodec::kHevc};
  const std::vector<EdgeStream> streams = {{0xE0, 0, codecs[control % 3]},
                                           {0xC0},
                                           {0xBD, 0x80, VideoCodec::kUnknown, AudioCodec::kAc3}};
  std::vector<uint8_t> piece0(data, data + size);
  const CutEdgePlan plan = PlanCutEdges(piece0.data(), piece0.size(), 0, streams);
  std::vector<uint8_t> tail;
  ApplyCutEdges(piece0.data(), piece0.size(), plan, &tail);
  if (tail.size() != plan.tailBytes) __builtin_trap();
  return 0;
}
