// What the first bytes of a video access unit show, read with the shared
// access-unit scanner: whether a decoder can start there, and the parameter
// sets it carries. The head of an access unit runs up to its first picture
// (slice); a split unit's head is gathered from its packets first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"

// Heads longer than this are judged by what they hold so far.
constexpr size_t kUnitHeadLimit = 8192;

struct UnitHead {
  bool decided = false;        // the first picture was reached
  bool randomAccess = false;   // as CVideoAccessUnits tells it; MPEG video
                               // only with a sequence header
  bool parameterSets = false;  // MPEG video: a sequence header; H.264 SPS and
                               // PPS; HEVC VPS, SPS and PPS
};

UnitHead ReadUnitHead(VideoCodec codec, const uint8_t *data, size_t size);

// The complete parameter sets of the head, each with its start code; empty
// when it holds none (or not all the codec needs) and for MPEG video.
std::vector<uint8_t> ParameterSetsOf(VideoCodec codec, const uint8_t *data, size_t size);
