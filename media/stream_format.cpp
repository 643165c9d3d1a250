#include "media/stream_format.h"

namespace {

// The pattern "*.mpg;*mpeg" is the list's own text, kept as users know it.
const char kMpegFilter[] =
    "MPEG Files (*.mpg,*.mpeg)\0*.mpg;*mpeg\0"
    "Stream Data (*.dat)\0*.dat\0"
    "All Files (*.*)\0*.*\0";
const char kAviFilter[] =
    "AVI Files (*.avi)\0*.avi\0"
    "All Files (*.*)\0*.*\0";
const char kAllFilesFilter[] = "All Files (*.*)\0*.*\0";

struct StreamFormatEntry {
  DWORD code;
  const char *filter;
  const char *description;
  StreamHandling handling;
};

constexpr StreamHandling kProbed = StreamHandling::kProbed;
constexpr StreamHandling kScanned = StreamHandling::kScanned;
constexpr StreamHandling kPassed = StreamHandling::kPassedThrough;
constexpr StreamHandling kRefused = StreamHandling::kRefused;

const StreamFormatEntry kStreamFormats[16] = {
    {kFormatUnknown, kAllFilesFilter, "Unknown Stream Format", kRefused},
    {kFormatMpeg1Program, kMpegFilter, "MPEG-1 Program Stream", kProbed},
    {kFormatMpeg1VideoCd, kMpegFilter, "MPEG-1 VideoCD", kProbed},
    {kFormatMpeg1Video, kMpegFilter, "MPEG-1 Program Video Stream", kProbed},
    {kFormatMpeg2Program, kMpegFilter, "MPEG-2 Program Stream", kProbed},
    {kFormatMpeg2Transport, kMpegFilter, "MPEG-2 Transport Stream", kScanned},
    {kFormatMpeg2Video, kMpegFilter, "MPEG-2 Program Video Stream", kProbed},
    {kFormatDvdProgram, kMpegFilter, "MPEG-2 DVD-R Program Stream", kProbed},
    {kFormatAvi, kAviFilter, "AVI Data Stream", kProbed},
    {kFormatQuickTime, kAllFilesFilter, "QuickTime Data Stream", kPassed},
    {kFormatAsf, kAllFilesFilter, "ASF Stream", kPassed},
    {kFormatMpeg1Audio, kMpegFilter, "MPEG-1 Program Audio Stream", kProbed},
    {kFormatMpeg2Audio, kMpegFilter, "MPEG-2 Program Audio Stream", kProbed},
    {kFormatMpeg4Program, kMpegFilter, "MPEG-4 Program Stream", kRefused},
    {kFormatMpeg4Transport, kMpegFilter, "MPEG-4 Transport Stream", kScanned},
    {kFormatMpeg4Video, kMpegFilter, "MPEG-4 Program Video Stream", kScanned},
};

// The codes made from media types (and three reserved ones) that have no
// dialog entry: all are passed through.
const DWORD kUnlistedPassedCodes[] = {
    kFormatWave, kFormatPcm, kFormatReserved1006, kFormatReserved1008, kFormatReserved1009,
};

// Subtypes under MEDIATYPE_Stream, tried in order.
struct SubtypeRule {
  const GUID *subtype;
  DWORD code;
};

}  // namespace

const GUID kSubtypeH264ElementaryStream = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool LookupStreamFormat(DWORD code, const char **filter, const char **description) {
  const StreamFormatEntry *found = &kStreamFormats[0];
  bool known = false;
  for (const StreamFormatEntry &entry : kStreamFormats) {
    if (entry.code == code) {
      found = &entry;
      known = true;
      break;
    }
  }
  if (filter != nullptr) *filter = found->filter;
  if (description != nullptr) *description = found->description;
  return known;
}

StreamHandling StreamFormatHandling(DWORD code) {
  for (const StreamFormatEntry &entry : kStreamFormats) {
    if (entry.code == code) return entry.handling;
  }
  for (DWORD unlisted : kUnlistedPassedCodes) {
    if (unlisted == code) return StreamHandling::kPassedThrough;
  }
  // AC-3 elementary streams are cut at frame starts.
  if (code == kFormatAc3) return StreamHandling::kScanned;
  return StreamHandling::kRefused;
}

DWORD StreamFormatFromMediaType(const GUID &majorType, const GUID &subtype) {
  if (IsEqualGUID(majorType, MEDIATYPE_DVD_ENCRYPTED_PACK)) {
    return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_PROGRAM) ? kFormatDvdProgram : kFormatUnknown;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Video)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG1Payload)) return kFormatMpeg1Video;
    return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_VIDEO) ? kFormatMpeg2Video : kFormatUnknown;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Audio)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG1Payload)) return kFormatMpeg1Audio;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_AUDIO)) return kFormatMpeg2Audio;
    return IsEqualGUID(subtype, MEDIASUBTYPE_PCM) ? kFormatPcm : kFormatUnknown;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_MPEG2_PES)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO)) return kFormatPcm;
    return IsEqualGUID(subtype, MEDIASUBTYPE_DOLBY_AC3) ? kFormatAc3 : kFormatUnknown;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Stream)) {
    const SubtypeRule rules[] = {
        {&GUID_NULL, kFormatMpeg2Program},
        {&MEDIASUBTYPE_MPEG2_PROGRAM, kFormatMpeg2Program},
        {&MEDIASUBTYPE_MPEG1System, kFormatMpeg1Program},
        {&MEDIASUBTYPE_MPEG1VideoCD, kFormatMpeg1VideoCd},
        {&MEDIASUBTYPE_MPEG1Audio, kFormatMpeg1Audio},
        {&MEDIASUBTYPE_MPEG2_TRANSPORT, kFormatMpeg2Transport},
        {&MEDIASUBTYPE_MPEG2_VIDEO, kFormatMpeg2Video},
        {&MEDIASUBTYPE_MPEG2_AUDIO, kFormatMpeg2Audio},
        {&MEDIASUBTYPE_MPEG1Video, kFormatMpeg1Video},
        {&MEDIASUBTYPE_PCM, kFormatPcm},
        {&MEDIASUBTYPE_WAVE, kFormatWave},
        {&MEDIASUBTYPE_Avi, kFormatAvi},
        {&MEDIASUBTYPE_DOLBY_AC3, kFormatAc3},
        {&kSubtypeH264ElementaryStream, kFormatMpeg4Video},
    };
    for (const SubtypeRule &rule : rules) {
      if (IsEqualGUID(subtype, *rule.subtype)) return rule.code;
    }
  }
  return kFormatUnknown;
}

bool MediaTypeFromStreamFormat(DWORD code, GUID *majorType, GUID *subtype) {
  if (majorType == nullptr || subtype == nullptr) return false;
  const GUID *sub = nullptr;
  switch (code) {
    case kFormatMpeg1Program: sub = &MEDIASUBTYPE_MPEG1System; break;
    case kFormatMpeg1VideoCd: sub = &MEDIASUBTYPE_MPEG1VideoCD; break;
    case kFormatMpeg1Video: sub = &MEDIASUBTYPE_MPEG1Video; break;
    case kFormatMpeg1Audio: sub = &MEDIASUBTYPE_MPEG1Audio; break;
    case kFormatMpeg2Program:
    case kFormatDvdProgram: sub = &MEDIASUBTYPE_MPEG2_PROGRAM; break;
    case kFormatMpeg2Transport: sub = &MEDIASUBTYPE_MPEG2_TRANSPORT; break;
    case kFormatMpeg2Video: sub = &MEDIASUBTYPE_MPEG2_VIDEO; break;
    case kFormatMpeg2Audio: sub = &MEDIASUBTYPE_MPEG2_AUDIO; break;
    case kFormatMpeg4Program:
    case kFormatMpeg4Transport: sub = &MEDIASUBTYPE_None; break;
    case kFormatMpeg4Video: sub = &kSubtypeH264ElementaryStream; break;
    case kFormatWave: sub = &MEDIASUBTYPE_WAVE; break;
    case kFormatPcm: sub = &MEDIASUBTYPE_PCM; break;
    case kFormatAc3: sub = &MEDIASUBTYPE_DOLBY_AC3; break;
    case kFormatAvi: sub = &MEDIASUBTYPE_Avi; break;
    default: break;
  }
  if (sub == nullptr) {
    *majorType = GUID_NULL;
    *subtype = GUID_NULL;
    return false;
  }
  *majorType = code == kFormatDvdProgram ? MEDIATYPE_DVD_ENCRYPTED_PACK : MEDIATYPE_Stream;
  *subtype = *sub;
  return true;
}
