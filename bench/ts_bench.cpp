// Replays 1 GiB of transport stream through the pack manager, rolling over
// at the smallest boundary, against writing the same blocks into one plain
// file, in one run. The stream is built once in memory: 188-byte packets,
// PAT and PMT every 2000 packets, an H.264 frame every 200 packets (an IDR
// with its parameter sets every 25th) and an audio PES every 20.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/bench_support.h"
#include "filter/staging_writer.h"
#include "pack/pack_manager.h"

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr int64_t kTotal = 1LL << 30;
constexpr size_t kPacket = 188;
constexpr size_t kPeriodPackets = 8000;  // a whole number of frames and tables
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;

class CStreamBuilder {
 public:
  // Adds one packet. A payload under 184 bytes is pushed to the packet's end by an adaptation
  // field: for the 17 bytes of pat, p[4] is 166, p[5] holds no flags, the 0xFF of the memset
  // serves as stuffing and the payload starts at 5 + 166 = 171, ending at 188. Bytes beyond 184
  // are dropped, so callers cut their payloads to size.
  void Packet(uint16_t pid, bool unitStart, const std::vector<BYTE> &payload) {
    BYTE p[kPacket];
    std::memset(p, 0xFF, kPacket);
    p[0] = 0x47;
    p[1] = static_cast<BYTE>((unitStart ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<BYTE>(pid);
    // The byte wraps at 256, a multiple of 16, so its low four bits run on from 15 to 0.
    const BYTE cc = counters[pid]++ & 0x0F;
    size_t at = 4;
    if (payload.size() < 184) {
      p[3] = static_cast<BYTE>(0x30 | cc);
      p[4] = static_cast<BYTE>(183 - payload.size());
      // With 183 payload bytes the field is its length byte alone, and p[5] already belongs to the
      // payload.
      if (p[4] != 0) p[5] = 0;
      at = 5 + p[4];
    } else {
      p[3] = static_cast<BYTE>(0x10 | cc);
    }
    std::memcpy(p + at, payload.data(), payload.size() < 184 ? payload.size() : 184);
    bytes.insert(bytes.end(), p, p + kPacket);
  }
  std::vector<BYTE> bytes;
  // One counter for each 13-bit PID; a larger pid would index past the end.
  BYTE counters[0x2000] = {};
};

const std::vector<BYTE> &Period() {
  static std::vector<BYTE> period = [] {
    CStreamBuilder ts;
    const std::vector<BYTE> pat = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                   0x00, 0x01, 0xF0, 0x00, 0, 0, 0, 0};
    const std::vector<BYTE> pmt = {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
                                   0x1B, 0xE1, 0x00, 0xF0, 0x00, 0x0F, 0xE1, 0x01, 0xF0, 0x00, 0, 0, 0, 0};
    // Filler without zero bytes cannot imitate a start code.
    std::vector<BYTE> filler(184, 0x77);
    int frame = 0;
    for (size_t i = 0; i < kPeriodPackets; ++i) {
      if (i % 2000 == 0) {
        ts.Packet(0, true, pat);
        ts.Packet(0x1000, true, pmt);
        // The tables took indexes i and i + 1. Moving on by two keeps i equal to the packet's
        // place in the stream, so the period comes out at exactly 8000 packets.
        i += 2;
      }
      if (i % 200 == 0) {
        std::vector<BYTE> pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1, 0, 0, 0, 1, 0x09, 0xF0};
        if (frame++ % 25 == 0) {
          const BYTE sets[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE,
                               0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x80};
          pes.insert(pes.end(), sets, sets + sizeof sets);
        } else {
          const BYTE slice[] = {0, 0, 0, 1, 0x41, 0x9A, 0x80};
          pes.insert(pes.end(), slice, slice + sizeof slice);
        }
        // Filling up to 184 bytes makes Packet leave out the adaptation field.
        pes.resize(184, 0x66);
        ts.Packet(kVideoPid, true, pes);
      } else if (i % 20 == 10) {
        std::vector<BYTE> pes = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1};
        pes.resize(184, 0x55);
        ts.Packet(kAudioPid, true, pes);
      } else {
        // Within each 20 indexes, 10 to 12 are audio: the PES start above and two packets that
        // continue it.
        ts.Packet(i % 20 > 10 && i % 20 < 13 ? kAudioPid : kVideoPid, false, filler);
      }
    }
    // Twice, so that every block lies in one run of bytes.
    std::vector<BYTE> twice = ts.bytes;
    // A period is 8000 x 188 = 1,504,000 bytes, no multiple of kBlock. The 23rd block starts at 22
    // x 65,536 = 1,441,792 and ends at 1,507,328, which is 3,328 bytes into the second copy.
    twice.insert(twice.end(), ts.bytes.begin(), ts.bytes.end());
    return twice;
  }();
  return period;
}

// Offsets wrap at this length, not at the doubled one, so a block that starts near the period's
// end still finds all its bytes.
size_t PeriodBytes() { return Period().size() / 2; }

void BM_PackManagerTransportStream(benchmark::State &state) {
  for (auto _ : state) {
    std::string name = BenchDirectory() + "/movie.ts";
    CPackManager file;
    file.SetStreamFormat(kFormatMpeg2Transport);
    if (!file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                   CREATE_ALWAYS, 0, nullptr, 0)) {
      state.SkipWithError("cannot open the set");
      return;
    }
    file.SetBoundary(kMinimumBoundary);
    // Declared after file, so it is destroyed before the file it writes to, also on the early
    // returns.
    CStagingWriter staging(file);
    if (!staging.CreateRing()) {
      state.SkipWithError("no staging ring");
      return;
    }
    for (int64_t done = 0; done < kTotal; done += kBlock) {
      const size_t at = static_cast<size_t>(done % static_cast<int64_t>(PeriodBytes()));
      if (FAILED(staging.Stage(Period().data() + at, static_cast<DWORD>(kBlock)))) {
        state.SkipWithError("write failed");
        return;
      }
    }
    // Blocks still staged have to reach the file before its volumes are counted and it is closed.
    staging.Drain();
    // With a single volume the round would say nothing about the cost of rolling over, so it is
    // marked as failed.
    if (file.VolumeCount() < 2) state.SkipWithError("no volume was cut");
    file.Close();
    state.PauseTiming();
    ResetBenchDirectory();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

void BM_PlainCopy(benchmark::State &state) {
  // A copy of every block as the replay's staging makes one.
  std::vector<BYTE> staged(kBlock);
  for (auto _ : state) {
    int64_t done = 0;
    if (!PlainWriteRound(state, "plain.ts", [&](const void *&data, size_t &length) {
          if (done >= kTotal) return false;
          const size_t at = static_cast<size_t>(done % static_cast<int64_t>(PeriodBytes()));
          std::memcpy(staged.data(), Period().data() + at, kBlock);
          data = staged.data();
          length = kBlock;
          done += kBlock;
          return true;
        })) {
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
}

}  // namespace

int main(int argc, char **argv) {
  // Both benchmarks ask for the stream inside their timed loops, so building it there would count
  // against the first round.
  Period();
  RegisterAlternatingRounds(5, {{"BM_PackManagerTransportStream", BM_PackManagerTransportStream},
                                {"BM_PlainCopy", BM_PlainCopy}});
  int status = RunBenchmarksWithRatios(
      argc, argv,
      {{"BM_PackManagerTransportStream", "BM_PlainCopy", "pack manager (transport stream) / plain copy", 0.9}});
  RemoveBenchDirectory();
  return status;
}
