// What a Matroska splitter reads inside elements: the tracks a Tracks
// element declares, and the head of a block (SimpleBlock or a BlockGroup's
// Block): its track, its timestamp relative to the Cluster's, its flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// TrackType values.
constexpr uint64_t kMkvTrackVideo = 1;
constexpr uint64_t kMkvTrackAudio = 2;

struct MkvTrack {
  uint64_t number = 0;
  uint64_t type = 0;
  uint64_t defaultDuration = 0;  // ns per frame (0: not given)
};

// The track entries of a Tracks element's body; entries without a number
// are left out. An element that runs past the body ends the walk.
std::vector<MkvTrack> ReadMkvTracks(const uint8_t *body, size_t size);

// A block's first bytes: track number, 16-bit relative timestamp, flags.
struct MkvBlockHead {
  uint64_t track = 0;
  int16_t timestamp = 0;
  uint8_t flags = 0;
  bool Key() const { return (flags & 0x80) != 0; }  // SimpleBlock only
};
// The bytes that always hold a block's head.
constexpr size_t kMkvBlockHeadLimit = 8 + 3;

// Reads the head of a block body; false when the body is too short.
bool ReadMkvBlockHead(const uint8_t *body, size_t size, MkvBlockHead *head);
