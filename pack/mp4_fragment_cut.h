// One MP4 fragment divided in two at a video sync sample, so that a volume
// can begin there when the muxer's fragments rarely open on one.
//
// The fragment's bytes stay where they are; the cut is one stream position
// P inside its mdat, where the sync sample's data begins:
//   - the moof in front keeps, in every track, the samples whose data lies
//     before P (its runs shortened; a free box inside the moof takes up the
//     bytes no longer used, so the moof keeps its size), and its mdat ends
//     at P;
//   - the rest opens with a moof of its own and an mdat header: the same
//     sequence number (no volume holds both halves), in every traf a tfdt
//     advanced by the durations of the samples left behind, the samples'
//     flags, durations, sizes and composition offsets as they were, data
//     offsets from the new moof (default-base-is-moof).
// Every sample's bytes and times stay as written. A fragment is divided only
// when every track's samples before P are the first of its runs, every
// sample lies inside the mdat, and no traf carries per-sample tables beyond
// its runs (sample groups, auxiliary information, sdtp); otherwise Read
// answers false and the splitter cuts at fragments only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/iso_boxes.h"

class CMp4FragmentCut {
 public:
  // Reads the moof (the whole box) at stream position `moofAt`, whose mdat
  // (header `mdat`) follows at `mdatAt`. False when it cannot be divided.
  bool Read(const uint8_t *moof, size_t moofBytes, uint64_t moofAt, const IsoBoxHeader &mdat, uint64_t mdatAt,
            const IsoMovie &movie);
  // Stream positions where the data of a sync sample of `track` begins,
  // after the fragment's first sample of it, in order.
  std::vector<uint64_t> SyncPoints(uint32_t track) const;
  // Divides at `at` (one of SyncPoints): rewrites `moof` and `mdatHeader`
  // (the bytes Read saw, in place) to end at `at`, and answers in `rest` the
  // moof and mdat header that carry the rest. False, touching nothing, when
  // the moof would not keep its size or the rest would pass `restLimit`.
  bool Divide(uint64_t at, size_t restLimit, uint8_t *moof, uint8_t *mdatHeader, std::vector<uint8_t> *rest) const;
  // A fragment whose bytes end at `end`, inside its mdat (an interrupted
  // recording): rewrites `moof` and `mdatHeader` in place to keep the
  // samples whose data is whole before `end` (`*samples` of them) and an
  // mdat that ends there. False, touching nothing, when no sample is whole
  // or the moof would not keep its size.
  bool Trim(uint64_t end, uint8_t *moof, uint8_t *mdatHeader, uint32_t *samples) const;

 private:
  struct Sample {
    uint64_t at = 0;  // stream position of its data
    uint32_t size = 0;
    uint32_t duration = 0;
    uint32_t flags = 0;
    uint32_t composition = 0;
    uint32_t bytes = 0;  // of its entry in the run
  };
  struct Run {
    uint32_t flags = 0;  // trun version and flags
    uint32_t dataOffset = 0;  // as written, when given
    bool firstFlagsGiven = false;
    uint32_t firstFlags = 0;
    std::vector<Sample> samples;
  };
  // A traf's child: a run (its index), or a box kept as it is (tfhd, tfdt
  // and others; of these the moof that carries the rest takes none).
  struct Part {
    int run = -1;
    uint32_t type = 0;
    std::vector<uint8_t> box;
  };
  struct Traf {
    uint32_t tfhdFlags = 0;
    uint32_t trackId = 0;
    uint32_t descriptionIndex = 0;
    uint32_t defaultDuration = 0;
    uint32_t defaultSize = 0;
    uint32_t defaultFlags = 0;
    bool hasDecodeTime = false;
    uint64_t decodeTime = 0;
    std::vector<Run> runs;
    std::vector<Part> parts;
  };
  bool ReadTraf(const uint8_t *body, size_t size, bool first, const IsoMovie &movie, uint64_t *next);
  // The moof payload that keeps the samples whose data begins (or with
  // `whole`, ends) before `at`.
  std::vector<uint8_t> KeptPayload(uint64_t at, bool whole) const;
  // Whether `payload` fits the moof, the rest of it a free box.
  bool Fits(const std::vector<uint8_t> &payload) const;
  // Writes `payload` into `moof` and lets the mdat end at `end`.
  void Keep(const std::vector<uint8_t> &payload, uint64_t end, uint8_t *moof, uint8_t *mdatHeader) const;
  // The moof of the rest, whose mdat header of `mdatHeader` bytes follows.
  std::vector<uint8_t> RestMoof(uint64_t at, uint32_t mdatHeader) const;

  uint64_t moofStart = 0;
  size_t moofSize = 0;
  uint32_t moofHeaderBytes = 0;
  uint64_t mdatStart = 0;
  uint64_t mdatEnd = 0;
  uint32_t mdatHeaderBytes = 0;
  // The moof's children: a traf (its index), or a box kept as it is.
  std::vector<Part> children;
  std::vector<Traf> trafs;
};
