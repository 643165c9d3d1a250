// The samples of a fragmented MP4 file as a player finds them: every moof's
// runs, their data from the base the tfhd names, times from tfdt and the
// durations, flags from the run or the defaults (the trex defaults of
// InitSegment in iso_builder.h). For the splitter's tests: what each volume
// plays, compared with what the input held.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/media/iso_builder.h"

struct IsoTestSample {
  uint32_t track = 0;
  // In ticks of the track's own time scale, so times of different tracks do not compare directly.
  uint64_t decodeTime = 0;
  uint32_t flags = 0;
  IsoBytes bytes;
  // When false, `bytes` stays empty.
  bool inFile = true;  // its data lies inside the file
  // The place in the file is not part of a sample, so one that was moved to another offset with
  // its data intact still compares equal.
  bool operator==(const IsoTestSample &other) const {
    return track == other.track && decodeTime == other.decodeTime && flags == other.flags && bytes == other.bytes &&
           inFile == other.inFile;
  }
};

// Three nested walks go through the top-level boxes, each moof's children and each traf's
// children. A traf's boxes are read in file order, so tfhd and tfdt must precede the trun that
// uses their values.
inline std::vector<IsoTestSample> IsoSamplesOf(const IsoBytes &file) {
  std::vector<IsoTestSample> out;
  // Reads past the end give 0, which as a box size is below 8 and ends the walk that asked.
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? GetBE32Of(file, at) : 0u; };
  for (size_t moof = 0; moof + 8 <= file.size();) {
    const uint32_t size = u32(moof);
    // A size field of 0 or 1, the to-the-end and 64-bit forms, also ends the walk here.
    if (size < 8 || moof + size > file.size()) break;
    if (std::memcmp(file.data() + moof + 4, "moof", 4) != 0) {
      moof += size;
      continue;
    }
    for (size_t traf = moof + 8; traf + 8 <= moof + size;) {
      const uint32_t trafSize = u32(traf);
      if (trafSize < 8) break;
      if (std::memcmp(file.data() + traf + 4, "traf", 4) == 0) {
        uint32_t track = 0, flagsDefault = 0, durationDefault = 0, sizeDefault = 0;
        // Data offsets count from the moof's start unless the tfhd names a base; `next` is where
        // the previous run's data ended.
        uint64_t base = moof, time = 0, next = 0;
        bool firstRun = true;
        for (size_t box = traf + 8; box + 8 <= traf + trafSize;) {
          const uint32_t boxSize = u32(box);
          if (boxSize < 8) break;
          const char *type = reinterpret_cast<const char *>(file.data() + box + 4);
          // Skips the size, the type and the version with flags, 4 bytes each.
          size_t at = box + 12;
          const uint32_t flags = u32(box + 8) & 0xFFFFFF;
          if (std::memcmp(type, "tfhd", 4) == 0) {
            track = u32(at);
            at += 4;
            // The trex defaults go in first so that the tfhd's own fields, read below, replace
            // them.
            durationDefault = track == 1 ? 512 : 1024;
            flagsDefault = track == 1 ? kNonSyncFlags : 0;
            if (flags & 0x01) {
              base = (static_cast<uint64_t>(u32(at)) << 32) | u32(at + 4);
              at += 8;
            }
            // The sample description index is not used, but must be stepped over or the fields
            // behind it would be read 4 bytes early.
            if (flags & 0x02) at += 4;
            if (flags & 0x08) durationDefault = u32(at), at += 4;
            if (flags & 0x10) sizeDefault = u32(at), at += 4;
            if (flags & 0x20) flagsDefault = u32(at), at += 4;
          } else if (std::memcmp(type, "tfdt", 4) == 0) {
            time = file[box + 8] == 1 ? (static_cast<uint64_t>(u32(at)) << 32) | u32(at + 4) : u32(at);
          } else if (std::memcmp(type, "trun", 4) == 0) {
            const uint32_t count = u32(at);
            at += 4;
            // A run without its own data offset continues behind the run before it.
            uint64_t data = firstRun ? base : next;
            // The offset is signed and counts from the base, not from the previous run.
            if (flags & 0x01) data = base + static_cast<int32_t>(u32(at)), at += 4;
            uint32_t first = flagsDefault;
            const bool firstGiven = (flags & 0x04) != 0;
            if (firstGiven) first = u32(at), at += 4;
            for (uint32_t i = 0; i < count && at <= box + boxSize; ++i) {
              IsoTestSample sample;
              sample.track = track;
              sample.decodeTime = time;
              uint32_t duration = durationDefault, bytes = sizeDefault;
              // The first sample's flags replace the default for sample 0 only; flags given per
              // sample override both.
              sample.flags = i == 0 && firstGiven ? first : flagsDefault;
              if (flags & 0x100) duration = u32(at), at += 4;
              if (flags & 0x200) bytes = u32(at), at += 4;
              if (flags & 0x400) sample.flags = u32(at), at += 4;
              // The composition offset is skipped, as samples are compared by decode time.
              if (flags & 0x800) at += 4;
              // A sample whose data is out of reach is still listed, so a comparison shows it
              // instead of missing it.
              sample.inFile = data + bytes <= file.size();
              if (sample.inFile) sample.bytes.assign(file.begin() + data, file.begin() + data + bytes);
              data += bytes;
              time += duration;
              out.push_back(sample);
            }
            next = data;
            firstRun = false;
          }
          box += boxSize;
        }
      }
      traf += trafSize;
    }
    moof += size;
  }
  return out;
}

// The samples of one track, in order.
inline std::vector<IsoTestSample> IsoTrackSamples(const std::vector<IsoTestSample> &samples, uint32_t track) {
  std::vector<IsoTestSample> out;
  for (const IsoTestSample &sample : samples) {
    if (sample.track == track) out.push_back(sample);
  }
  return out;
}
