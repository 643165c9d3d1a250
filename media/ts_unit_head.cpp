#include "media/ts_unit_head.h"

UnitHead ReadUnitHead(VideoCodec codec, const uint8_t *data, size_t size) {
  UnitHead head;
  if (codec == VideoCodec::kUnknown) return head;
  CVideoAccessUnits units(codec);
  std::vector<AccessUnitStart> found;
  units.Scan(data, size, &found);
  if (found.empty()) return head;
  head.decided = true;
  // A volume's head carries no MPEG sequence header: a GOP header alone
  // does not let a decoder start.
  head.randomAccess = found.front().randomAccess && (codec != VideoCodec::kMpegVideo || found.front().sequenceHeader);
  head.parameterSets = codec == VideoCodec::kMpegVideo ? found.front().sequenceHeader : units.HasParameterSets();
  return head;
}

std::vector<uint8_t> ParameterSetsOf(VideoCodec codec, const uint8_t *data, size_t size) {
  if (codec != VideoCodec::kH264 && codec != VideoCodec::kHevc) return {};
  CVideoAccessUnits units(codec);
  std::vector<AccessUnitStart> found;
  units.Scan(data, size, &found);
  return units.ParameterSets();
}
