// What the hosts make of MP4 input before anything is written. A fragmented
// MP4 (ftyp, a moov with mvex, then moof + mdat pairs) is cut into volumes
// that each play. A progressive one keeps every sample's place in its one
// moov: a later volume would hold samples no movie header points at, so it
// is written only when it fits in one volume, and refused otherwise with
// the way to write it fragmented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dshow.h"
#include "platform/win32.h"

// The error a refusal carries.
constexpr HRESULT kMp4NotFragmented = VFW_E_TYPE_NOT_ACCEPTED;

// How to write MP4 that can be cut: ffmpeg's and GStreamer's settings.
const char *FragmentedMp4Advice();

// Empty when the first bytes `data` of an input may be written as MP4;
// otherwise why not, in a sentence that says how to write it fragmented.
// `knownSize` is the input's size (-1 unknown: a pipe, or the element's
// stream), `boundary` the volume size.
std::string Mp4InputRefusal(const uint8_t *data, size_t size, int64_t knownSize, int64_t boundary);
