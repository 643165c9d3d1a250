// What the first bytes of a video access unit show: whether a decoder can
// start there, and the parameter sets it carries. Reads only the bytes it is
// given; the head of an access unit runs up to its first picture (slice).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ts_psi.h"

// Heads longer than this are judged by what they hold so far.
constexpr size_t kUnitHeadLimit = 8192;

struct UnitHead {
  bool decided = false;        // the first picture was reached
  bool randomAccess = false;   // MPEG video: sequence header then an I-picture;
                               // H.264: IDR, or an I-slice after a recovery point;
                               // HEVC: an IRAP picture (NAL types 16 to 23)
  bool parameterSets = false;  // H.264 SPS and PPS; HEVC VPS, SPS and PPS
};

UnitHead ReadUnitHead(VideoCodec codec, const uint8_t *data, size_t size);

// The parameter set NAL units before the first picture, each with a 4-byte
// start code; empty when the head holds none (or not all the codec needs).
std::vector<uint8_t> ParameterSetsOf(VideoCodec codec, const uint8_t *data, size_t size);
