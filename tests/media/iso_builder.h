// Small fragmented MP4 files built box by box for the splitter's tests: an
// initialization segment with a video and an audio track, and fragments
// whose first video sample is a sync sample or not.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/testing/byte_join.h"

using IsoBytes = std::vector<uint8_t>;

inline void PutU32(IsoBytes &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline uint32_t GetBE32Of(const IsoBytes &bytes, size_t at = 0) {
  return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
         (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

inline void PutU64(IsoBytes &out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v >> 32));
  PutU32(out, static_cast<uint32_t>(v));
}

// A box of `type` around `body` (a 64-bit size when `large`).
inline IsoBytes Box(const char *type, const IsoBytes &body, bool large = false) {
  IsoBytes out;
  if (large) {
    PutU32(out, 1);
    out.insert(out.end(), type, type + 4);
    PutU64(out, body.size() + 16);
  } else {
    PutU32(out, static_cast<uint32_t>(body.size() + 8));
    out.insert(out.end(), type, type + 4);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}


inline IsoBytes FullBox(uint32_t versionAndFlags, std::initializer_list<uint32_t> fields) {
  IsoBytes out;
  PutU32(out, versionAndFlags);
  for (uint32_t field : fields) PutU32(out, field);
  return out;
}

constexpr uint32_t kSyncFlags = 0x02000000;     // depends on no other sample
constexpr uint32_t kNonSyncFlags = 0x01010000;  // depends on others, not a sync sample

inline IsoBytes Track(uint32_t id, const char *handler, uint32_t timeScale) {
  const IsoBytes tkhd = Box("tkhd", FullBox(0x00000007, {0, 0, id, 0, 0}));
  const IsoBytes mdhd = Box("mdhd", FullBox(0, {0, 0, timeScale, 0, 0}));
  IsoBytes hdlrBody = FullBox(0, {0});
  hdlrBody.insert(hdlrBody.end(), handler, handler + 4);
  for (int i = 0; i < 13; ++i) hdlrBody.push_back(0);
  return Box("trak", Join({tkhd, Box("mdia", Join({mdhd, Box("hdlr", hdlrBody)}))}));
}

// ftyp, free, and a moov of video track 1 (12800 Hz) and audio track 2,
// whose trex defaults say non-sync for video and sync for audio.
inline IsoBytes InitSegment(bool fragmented = true) {
  IsoBytes ftypBody = {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'i', 's', 'o', '6'};
  const IsoBytes mvhd = Box("mvhd", FullBox(0, {0, 0, 1000, 0, 0x00010000}));
  IsoBytes moov = Join({mvhd, Track(1, "vide", 12800), Track(2, "soun", 48000)});
  if (fragmented) {
    const IsoBytes trex1 = Box("trex", FullBox(0, {1, 1, 512, 0, kNonSyncFlags}));
    const IsoBytes trex2 = Box("trex", FullBox(0, {2, 1, 1024, 0, 0}));
    moov = Join({moov, Box("mvex", Join({trex1, trex2}))});
  }
  return Join({Box("ftyp", ftypBody), Box("free", IsoBytes(8, 0)), Box("moov", moov)});
}

// How a fragment tells its first video sample's flags.
enum class FlagsIn { kFirstSampleFlags, kSampleFlags, kTfhdDefault, kTrexDefault };

struct FragmentSpec {
  bool sync = true;
  uint32_t payload = 4000;  // mdat payload bytes
  uint32_t sequence = 1;
  uint64_t decodeTime = 0;
  FlagsIn flagsIn = FlagsIn::kFirstSampleFlags;
  uint32_t samples = 4;
  bool largeMdat = false;
  bool withMdat = true;
  bool withStyp = false;
  bool baseDataOffset = false;  // an explicit tfhd base data offset (0 here)
};

// One video traf (samples of 512 ticks) and its mdat of a repeated byte.
inline IsoBytes Fragment(const FragmentSpec &spec) {
  const uint32_t flags = spec.sync ? kSyncFlags : kNonSyncFlags;
  IsoBytes tfhdBody;
  if (spec.baseDataOffset) {
    tfhdBody = FullBox(0x000001, {1, 0, 0});
  } else if (spec.flagsIn == FlagsIn::kTfhdDefault) {
    tfhdBody = FullBox(0x020020, {1, flags});
  } else {
    tfhdBody = FullBox(0x020000, {1});
  }
  IsoBytes trunBody;
  uint32_t trunFlags = 0x000201;  // data offset, sample sizes
  if (spec.flagsIn == FlagsIn::kFirstSampleFlags) trunFlags |= 0x04;
  if (spec.flagsIn == FlagsIn::kSampleFlags) trunFlags |= 0x400;
  PutU32(trunBody, trunFlags);
  PutU32(trunBody, spec.samples);
  PutU32(trunBody, 0);  // data offset, not followed
  if (spec.flagsIn == FlagsIn::kFirstSampleFlags) PutU32(trunBody, flags);
  for (uint32_t i = 0; i < spec.samples; ++i) {
    PutU32(trunBody, spec.payload / spec.samples);
    if (spec.flagsIn == FlagsIn::kSampleFlags) PutU32(trunBody, i == 0 ? flags : kNonSyncFlags);
  }
  IsoBytes tfdtBody = FullBox(0x01000000, {});
  PutU64(tfdtBody, spec.decodeTime);
  const IsoBytes traf = Box("traf", Join({Box("tfhd", tfhdBody), Box("tfdt", tfdtBody), Box("trun", trunBody)}));
  const IsoBytes moof = Box("moof", Join({Box("mfhd", FullBox(0, {spec.sequence})), traf}));
  IsoBytes out;
  if (spec.withStyp) out = Box("styp", {'m', 's', 'd', 'h', 0, 0, 0, 0});
  out = Join({out, moof});
  if (spec.withMdat) {
    out = Join({out, Box("mdat", IsoBytes(spec.payload, static_cast<uint8_t>(spec.sequence)), spec.largeMdat)});
  }
  return out;
}

// A fragment of both tracks whose mdat holds `runs` in this order (the
// video runs with durations, sizes, flags and composition offsets per
// sample, the audio runs with durations and sizes); data offsets count from
// the moof (default-base-is-moof). Every sample's bytes differ from the
// others': `seed` plus its place in the fragment.
struct MixedRun {
  uint32_t track = 1;
  std::vector<bool> sync;  // one entry per sample
  uint32_t sampleBytes = 100;
};
struct MixedSpec {
  uint32_t sequence = 1;
  uint64_t videoTime = 0;
  uint64_t audioTime = 0;
  std::vector<MixedRun> runs;
  uint8_t seed = 0;
  bool sdtp = false;  // a per-sample table in the video traf
};

inline IsoBytes MixedFragment(const MixedSpec &spec) {
  IsoBytes moof;
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t dataStart = static_cast<uint32_t>(moof.size()) + 8;
    IsoBytes trafs[2];
    for (uint32_t track = 1; track <= 2; ++track) {
      IsoBytes tfdtBody = FullBox(0x01000000, {});
      PutU64(tfdtBody, track == 1 ? spec.videoTime : spec.audioTime);
      IsoBytes body = Join({Box("tfhd", FullBox(0x020000, {track})), Box("tfdt", tfdtBody)});
      uint32_t place = dataStart;
      for (const MixedRun &run : spec.runs) {
        const uint32_t bytes = static_cast<uint32_t>(run.sync.size()) * run.sampleBytes;
        if (run.track == track) {
          IsoBytes trun;
          PutU32(trun, track == 1 ? 0x000F01 : 0x000301);
          PutU32(trun, static_cast<uint32_t>(run.sync.size()));
          PutU32(trun, place);
          for (bool sync : run.sync) {
            PutU32(trun, track == 1 ? 512 : 1024);
            PutU32(trun, run.sampleBytes);
            if (track == 1) {
              PutU32(trun, sync ? kSyncFlags : kNonSyncFlags);
              PutU32(trun, 1024);
            }
          }
          body = Join({body, Box("trun", trun)});
        }
        place += bytes;
      }
      if (track == 1 && spec.sdtp) body = Join({body, Box("sdtp", IsoBytes(8, 0))});
      trafs[track - 1] = Box("traf", body);
    }
    moof = Box("moof", Join({Box("mfhd", FullBox(0, {spec.sequence})), trafs[0], trafs[1]}));
  }
  IsoBytes mdat;
  uint8_t value = spec.seed;
  for (const MixedRun &run : spec.runs) {
    for (size_t i = 0; i < run.sync.size(); ++i, ++value) mdat.insert(mdat.end(), run.sampleBytes, value);
  }
  return Join({moof, Box("mdat", mdat)});
}
