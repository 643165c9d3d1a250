/*
 * Translates stream format codes into file dialog filters and descriptions, and to and from
 * DirectShow media types. The lookups work on constant tables and keep no state between calls. The
 * directions are not mirror images: several media types share a code, and a code turns back into
 * one fixed pair, so Video with MPEG2_VIDEO gives 0x0203, which comes back as Stream with
 * MPEG2_VIDEO. Some codes with a media type, such as 0x1005, have no row in the description table.
 */
#include "pack/stream_format.h"

namespace {

// The pattern "*.mpg;*mpeg" is the list's own text, kept as users know it.
const char kMpegFilter[] =
    "MPEG Files (*.mpg,*.mpeg)\0*.mpg;*mpeg\0"
    "Stream Data (*.dat)\0*.dat\0"
    "All Files (*.*)\0*.*\0";
// Labels and patterns alternate, each ended by a NUL. The literal's own closing NUL adds the
// second one that ends the list, so a copy must not stop at the first NUL.
const char kAviFilter[] =
    "AVI Files (*.avi)\0*.avi\0"
    "All Files (*.*)\0*.*\0";
const char kAllFilesFilter[] = "All Files (*.*)\0*.*\0";

struct StreamFormatEntry {
  DWORD code;
  const char *filter;
  const char *description;
};

// The first row doubles as the answer for codes not listed, so it has to stay first. The fixed
// size must grow with a new row.
const StreamFormatEntry kStreamFormats[16] = {
    {0x0000, kAllFilesFilter, "Unknown Stream Format"},
    {0x0101, kMpegFilter, "MPEG-1 Program Stream"},
    {0x0102, kMpegFilter, "MPEG-1 VideoCD"},
    {0x0103, kMpegFilter, "MPEG-1 Program Video Stream"},
    {0x0201, kMpegFilter, "MPEG-2 Program Stream"},
    {0x0202, kMpegFilter, "MPEG-2 Transport Stream"},
    {0x0203, kMpegFilter, "MPEG-2 Program Video Stream"},
    {0x0401, kMpegFilter, "MPEG-2 DVD-R Program Stream"},
    {0x2001, kAviFilter, "AVI Data Stream"},
    {0x1002, kAllFilesFilter, "QuickTime Data Stream"},
    {0x1003, kAllFilesFilter, "ASF Stream"},
    {0x0104, kMpegFilter, "MPEG-1 Program Audio Stream"},
    {0x0204, kMpegFilter, "MPEG-2 Program Audio Stream"},
    {0x0801, kMpegFilter, "MPEG-4 Program Stream"},
    {0x0802, kMpegFilter, "MPEG-4 Transport Stream"},
    {0x0803, kMpegFilter, "MPEG-4 Program Video Stream"},
};

// Subtypes under MEDIATYPE_Stream, tried in order.
struct SubtypeRule {
  const GUID *subtype;
  DWORD code;
};

}  // namespace

const GUID kSubtypeH264ElementaryStream = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Code 0 is itself listed and answers true; 0x1005 is not, and gets the same filter and
// description but answers false. Either output may be null.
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

// The major type is tested first because a subtype alone is ambiguous: MPEG1Payload is 0x0103
// under Video but 0x0104 under Audio. Pairs that match nothing give 0.
DWORD StreamFormatFromMediaType(const GUID &majorType, const GUID &subtype) {
  if (IsEqualGUID(majorType, MEDIATYPE_DVD_ENCRYPTED_PACK)) {
    return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_PROGRAM) ? 0x0401 : 0;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Video)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG1Payload)) return 0x0103;
    return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_VIDEO) ? 0x0203 : 0;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Audio)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG1Payload)) return 0x0104;
    if (IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_AUDIO)) return 0x0204;
    return IsEqualGUID(subtype, MEDIASUBTYPE_PCM) ? 0x1005 : 0;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_MPEG2_PES)) {
    if (IsEqualGUID(subtype, MEDIASUBTYPE_DVD_LPCM_AUDIO)) return 0x1005;
    return IsEqualGUID(subtype, MEDIASUBTYPE_DOLBY_AC3) ? 0x1007 : 0;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Stream)) {
    // A null subtype counts as an MPEG-2 program stream. MEDIASUBTYPE_None has no rule, so the
    // type made for 0x0801 or 0x0802 maps back to 0.
    const SubtypeRule rules[] = {
        {&GUID_NULL, 0x0201},
        {&MEDIASUBTYPE_MPEG2_PROGRAM, 0x0201},
        {&MEDIASUBTYPE_MPEG1System, 0x0101},
        {&MEDIASUBTYPE_MPEG1VideoCD, 0x0102},
        {&MEDIASUBTYPE_MPEG1Audio, 0x0104},
        {&MEDIASUBTYPE_MPEG2_TRANSPORT, 0x0202},
        {&MEDIASUBTYPE_MPEG2_VIDEO, 0x0203},
        {&MEDIASUBTYPE_MPEG2_AUDIO, 0x0204},
        {&MEDIASUBTYPE_MPEG1Video, 0x0103},
        {&MEDIASUBTYPE_PCM, 0x1005},
        {&MEDIASUBTYPE_WAVE, 0x1004},
        {&MEDIASUBTYPE_Avi, 0x2001},
        {&MEDIASUBTYPE_DOLBY_AC3, 0x1007},
        {&kSubtypeH264ElementaryStream, 0x0803},
    };
    for (const SubtypeRule &rule : rules) {
      if (IsEqualGUID(subtype, *rule.subtype)) return rule.code;
    }
  }
  return 0;
}

bool MediaTypeFromStreamFormat(DWORD code, GUID *majorType, GUID *subtype) {
  if (majorType == nullptr || subtype == nullptr) return false;
  const GUID *sub = nullptr;
  switch (code) {
    case 0x0101: sub = &MEDIASUBTYPE_MPEG1System; break;
    case 0x0102: sub = &MEDIASUBTYPE_MPEG1VideoCD; break;
    case 0x0103: sub = &MEDIASUBTYPE_MPEG1Video; break;
    case 0x0104: sub = &MEDIASUBTYPE_MPEG1Audio; break;
    case 0x0201:
    // 0x0201 and 0x0401 share this subtype; the major type chosen at the end tells them apart.
    case 0x0401: sub = &MEDIASUBTYPE_MPEG2_PROGRAM; break;
    case 0x0202: sub = &MEDIASUBTYPE_MPEG2_TRANSPORT; break;
    case 0x0203: sub = &MEDIASUBTYPE_MPEG2_VIDEO; break;
    case 0x0204: sub = &MEDIASUBTYPE_MPEG2_AUDIO; break;
    case 0x0801:
    case 0x0802: sub = &MEDIASUBTYPE_None; break;
    case 0x0803: sub = &kSubtypeH264ElementaryStream; break;
    case 0x1004: sub = &MEDIASUBTYPE_WAVE; break;
    case 0x1005: sub = &MEDIASUBTYPE_PCM; break;
    case 0x1007: sub = &MEDIASUBTYPE_DOLBY_AC3; break;
    case 0x2001: sub = &MEDIASUBTYPE_Avi; break;
    default: break;
  }
  // Codes 0x1002 and 0x1003 end here too: they have a description but no media type. Both outputs
  // are cleared, whereas a null pointer argument returns before anything is written.
  if (sub == nullptr) {
    *majorType = GUID_NULL;
    *subtype = GUID_NULL;
    return false;
  }
  *majorType = code == 0x0401 ? MEDIATYPE_DVD_ENCRYPTED_PACK : MEDIATYPE_Stream;
  *subtype = *sub;
  return true;
}
