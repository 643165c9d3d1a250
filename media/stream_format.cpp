/*
 * Keeps what the program knows about stream formats in one static table keyed by format code, and
 * answers questions about a code, a media type or GStreamer caps from it. Queries by code go
 * through FindEntry, while those by caps or by subtype walk the rows themselves and take the first
 * match, so row order is part of the behaviour. The table holds no changing state, so calls may
 * come in any order, and the strings handed out stay valid for the life of the program. Input that
 * matches nothing ends as the unknown code, a refusal, null or false.
 */
#include "media/stream_format.h"

#include <cstring>

// Data1 holds the FOURCC with its first letter in the lowest byte: 0x34363248 is 48 32 36 34 in
// memory, "H264". The remaining fields are the common tail of FOURCC subtypes and must stay as
// they are for the GUID to compare equal to one built from the FOURCC.
const GUID kSubtypeH264ElementaryStream = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The FOURCC is padded to four characters with a space, which is the 0x20 in the top byte.
const GUID kSubtypeMatroskaStream = {0x20564B4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeWebmStream = {0x4D424557, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

const GUID kSubtypeFragmentedMp4 = {0x7A5B0E31, 0x4C1D, 0x4F6B, {0x9E, 0x2A, 0x1F, 0x0D, 0x3C, 0x6B, 0x5A, 0x12}};

namespace {

// The pattern "*.mpg;*mpeg" is the list's own text, kept as users know it.
const char kMpegFilter[] =
    "MPEG Files (*.mpg,*.mpeg)\0*.mpg;*mpeg\0"
    "Stream Data (*.dat)\0*.dat\0"
    "All Files (*.*)\0*.*\0";
const char kAviFilter[] =
    "AVI Files (*.avi)\0*.avi\0"
    "All Files (*.*)\0*.*\0";
const char kMp4Filter[] =
    "MP4 Files (*.mp4)\0*.mp4\0"
    "All Files (*.*)\0*.*\0";
// The written \0 closes the pattern, and the terminator the compiler adds to the literal supplies
// the empty string that ends the list. String functions such as strlen stop after the first label,
// so the list must be passed on as a pointer and not copied as an ordinary string.
const char kAllFilesFilter[] = "All Files (*.*)\0*.*\0";
const char kMatroskaFilter[] =
    "Matroska Files (*.mkv,*.mka)\0*.mkv;*.mka\0"
    "All Files (*.*)\0*.*\0";
const char kWebmFilter[] =
    "WebM Files (*.webm)\0*.webm\0"
    "All Files (*.*)\0*.*\0";

// One row of the format table: the code, its Save-As filter list and
// description, how the pack manager treats it, the subtype under
// MEDIATYPE_Stream that announces it (null: none; DVD's is under its own
// major type) and the caps a GStreamer multiplexer announces it with (null:
// none; an MPEG version above 0 asks for systemstream=true and that
// mpegversion). `listed`: one of the 16 entries the dialogs know.
struct StreamFormatEntry {
  // Unique in the table, since FindEntry stops at the first row that has it.
  DWORD code;
  const char *filter;
  const char *description;
  StreamHandling handling;
  // A pointer, so that a row without any subtype (null) differs from one announced with
  // MEDIASUBTYPE_None: the first has no media type at all, the second has one that cannot be
  // traced back to its code.
  const GUID *subtype;
  const char *caps;
  int capsMpegVersion;
  bool listed;
};

constexpr StreamHandling kProbed = StreamHandling::kProbed;
constexpr StreamHandling kScanned = StreamHandling::kScanned;
constexpr StreamHandling kPassed = StreamHandling::kPassedThrough;
constexpr StreamHandling kRefused = StreamHandling::kRefused;

// The 16 entries of the dialogs first, in their order; the codes made from
// media types (and three reserved ones) after them.
const StreamFormatEntry kStreamFormats[] = {
    {kFormatUnknown, kAllFilesFilter, "Unknown Stream Format", kRefused, nullptr, nullptr, 0, true},
    {kFormatMpeg1Program, kMpegFilter, "MPEG-1 Program Stream", kProbed, &MEDIASUBTYPE_MPEG1System, "video/mpeg", 1,
     true},
    {kFormatMpeg1VideoCd, kMpegFilter, "MPEG-1 VideoCD", kProbed, &MEDIASUBTYPE_MPEG1VideoCD, nullptr, 0, true},
    {kFormatMpeg1Video, kMpegFilter, "MPEG-1 Program Video Stream", kProbed, &MEDIASUBTYPE_MPEG1Video, nullptr, 0,
     true},
    {kFormatMpeg2Program, kMpegFilter, "MPEG-2 Program Stream", kProbed, &MEDIASUBTYPE_MPEG2_PROGRAM, "video/mpeg", 2,
     true},
    {kFormatMpeg2Transport, kMpegFilter, "MPEG-2 Transport Stream", kScanned, &MEDIASUBTYPE_MPEG2_TRANSPORT,
     "video/mpegts", 0, true},
    {kFormatMpeg2Video, kMpegFilter, "MPEG-2 Program Video Stream", kProbed, &MEDIASUBTYPE_MPEG2_VIDEO, nullptr, 0,
     true},
    {kFormatDvdProgram, kMpegFilter, "MPEG-2 DVD-R Program Stream", kProbed, &MEDIASUBTYPE_MPEG2_PROGRAM, nullptr, 0,
     true},
    {kFormatAvi, kAviFilter, "AVI Data Stream", kProbed, &MEDIASUBTYPE_Avi, "video/x-msvideo", 0, true},
    {kFormatQuickTime, kAllFilesFilter, "QuickTime Data Stream", kPassed, nullptr, nullptr, 0, true},
    {kFormatAsf, kAllFilesFilter, "ASF Stream", kPassed, nullptr, nullptr, 0, true},
    {kFormatMpeg1Audio, kMpegFilter, "MPEG-1 Program Audio Stream", kProbed, &MEDIASUBTYPE_MPEG1Audio, nullptr, 0,
     true},
    {kFormatMpeg2Audio, kMpegFilter, "MPEG-2 Program Audio Stream", kProbed, &MEDIASUBTYPE_MPEG2_AUDIO, nullptr, 0,
     true},
    {kFormatMpeg4Program, kMpegFilter, "MPEG-4 Program Stream", kRefused, &MEDIASUBTYPE_None, nullptr, 0, true},
    {kFormatMpeg4Transport, kMpegFilter, "MPEG-4 Transport Stream", kScanned, &MEDIASUBTYPE_None, nullptr, 0, true},
    {kFormatMpeg4Video, kMpegFilter, "MPEG-4 Program Video Stream", kScanned, &kSubtypeH264ElementaryStream, nullptr,
     0, true},
    {kFormatWave, kAllFilesFilter, "Wave File Data", kPassed, &MEDIASUBTYPE_WAVE, nullptr, 0, false},
    {kFormatPcm, kAllFilesFilter, "PCM Audio", kPassed, &MEDIASUBTYPE_PCM, nullptr, 0, false},
    {kFormatReserved1006, kAllFilesFilter, nullptr, kPassed, nullptr, nullptr, 0, false},
    // AC-3 elementary streams are cut at frame starts.
    {kFormatAc3, kAllFilesFilter, "Dolby AC-3 Audio", kScanned, &MEDIASUBTYPE_DOLBY_AC3, nullptr, 0, false},
    {kFormatReserved1008, kAllFilesFilter, nullptr, kPassed, nullptr, nullptr, 0, false},
    {kFormatReserved1009, kAllFilesFilter, nullptr, kPassed, nullptr, nullptr, 0, false},
    // Matroska and WebM are cut at Clusters and key frames.
    {kFormatMatroska, kMatroskaFilter, "Matroska Stream", kScanned, &kSubtypeMatroskaStream, "video/x-matroska", 0,
     false},
    {kFormatWebm, kWebmFilter, "WebM Stream", kScanned, &kSubtypeWebmStream, "video/webm", 0, false},
    // Fragmented MP4 is cut at movie fragments (pack/mp4_split.h).
    {kFormatFragmentedMp4, kMp4Filter, "Fragmented MP4", kScanned, &kSubtypeFragmentedMp4, "video/quicktime", 0,
     false},
};

// Null means the code has no row. Code 0 does have one, so callers get its row and not null.
const StreamFormatEntry *FindEntry(DWORD code) {
  for (const StreamFormatEntry &entry : kStreamFormats) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The names people type for the formats, in the order --help lists them.
const StreamFormatName kStreamFormatNames[] = {
    {"mpeg1", kFormatMpeg1Program, ""},
    {"vcd", kFormatMpeg1VideoCd, ""},
    {"mpeg1-video", kFormatMpeg1Video, "or an MPEG-1 video elementary stream"},
    {"mpeg1-audio", kFormatMpeg1Audio, "or MPEG audio frames: MP2, MP3"},
    {"mpeg2-ps", kFormatMpeg2Program, ""},
    {"mpeg2-ts", kFormatMpeg2Transport, "188-byte packets"},
    {"m2ts", kFormatMpeg2Transport, "192-byte packets (AVCHD, Blu-ray)"},
    {"dvd", kFormatDvdProgram, ""},
    {"mpeg2-video", kFormatMpeg2Video, "or an MPEG-2 video elementary stream"},
    {"mpeg2-audio", kFormatMpeg2Audio, "or MPEG-2 audio frames"},
    {"h264", kFormatMpeg4Video, "H.264 elementary stream (Annex B)"},
    {"hevc", kFormatMpeg4Video, "HEVC elementary stream (Annex B)"},
    {"aac", kFormatMpeg2Audio, "AAC in ADTS frames"},
    {"avi", kFormatAvi, ""},
    {"wav", kFormatWave, ""},
    {"pcm", kFormatPcm, ""},
    {"ac3", kFormatAc3, "elementary stream"},
    {"matroska", kFormatMatroska, "also .mka audio"},
    {"webm", kFormatWebm, ""},
    {"mp4", kFormatFragmentedMp4, "ftyp, moov with mvex, then moof + mdat"},
};

}  // namespace

// A row alone is not enough for true: 0x1010 has one, but with `listed` false, so it gets the same
// answer as a code without a row. Code 0 yields the same two strings as that fallback but answers
// true.
bool LookupStreamFormat(DWORD code, const char **filter, const char **description) {
  const StreamFormatEntry *found = FindEntry(code);
  const bool known = found != nullptr && found->listed;
  // Relies on the kFormatUnknown row staying first in the table.
  if (!known) found = &kStreamFormats[0];
  if (filter != nullptr) *filter = found->filter;
  if (description != nullptr) *description = found->description;
  return known;
}

// Ignores `listed`, so 0x1010 gives "Matroska Stream" here. Null covers two cases: a code without
// a row, and a reserved row such as 0x1006 whose description is null.
const char *StreamFormatDescriptionOf(DWORD code) {
  const StreamFormatEntry *found = FindEntry(code);
  return found != nullptr ? found->description : nullptr;
}

// A new code is refused until it gets a row. The reserved codes have rows, so 0x1006 is passed
// through while 0x1234 is refused.
StreamHandling StreamFormatHandling(DWORD code) {
  const StreamFormatEntry *found = FindEntry(code);
  return found != nullptr ? found->handling : StreamHandling::kRefused;
}

// The span views the static array, so nothing is copied and the caller may keep it.
std::span<const StreamFormatName> StreamFormatNames() { return kStreamFormatNames; }

// The name must match in full and in case, so "video/mpegts" never meets the "video/mpeg" rows.
DWORD StreamFormatFromCapsFields(const char *mediaType, bool systemStream, int mpegVersion) {
  if (mediaType == nullptr) return kFormatUnknown;
  for (const StreamFormatEntry &entry : kStreamFormats) {
    if (entry.caps == nullptr || std::strcmp(entry.caps, mediaType) != 0) continue;
    // Two rows share "video/mpeg", and only the version separates them: with systemstream set and
    // version 2, the 0x0101 row fails on its 1 and the walk goes on to 0x0201. With the flag unset
    // neither fits and the result is 0. Rows with version 0 ignore both arguments.
    if (entry.capsMpegVersion == 0 || (systemStream && entry.capsMpegVersion == mpegVersion)) return entry.code;
  }
  return kFormatUnknown;
}

// The major type is settled first because a subtype alone can be ambiguous. Each branch but the
// last returns by itself, so a subtype unknown under its major type is not tried under another.
DWORD StreamFormatFromMediaType(const GUID &majorType, const GUID &subtype) {
  if (IsEqualGUID(majorType, MEDIATYPE_DVD_ENCRYPTED_PACK)) {
    // The 0x0201 row has this subtype too; here the major type makes it 0x0401.
    return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_PROGRAM) ? kFormatDvdProgram : kFormatUnknown;
  }
  if (IsEqualGUID(majorType, MEDIATYPE_Video)) {
    // MEDIASUBTYPE_MPEG1Payload serves video and audio alike: under this major type it means
    // 0x0103, under MEDIATYPE_Audio 0x0104.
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
    // A stream without a subtype is taken for a program stream. The MPEG-4
    // containers are announced with no subtype of their own, and DVD's
    // under its own major type: neither is found by a subtype.
    if (IsEqualGUID(subtype, GUID_NULL)) return kFormatMpeg2Program;
    for (const StreamFormatEntry &entry : kStreamFormats) {
      // MEDIASUBTYPE_None stands in both the 0x0801 and 0x0802 rows and so cannot pick one.
      // Leaving out the DVD row keeps MEDIASUBTYPE_MPEG2_PROGRAM at 0x0201 whatever the order of
      // the rows.
      if (entry.subtype == nullptr || entry.code == kFormatDvdProgram || IsEqualGUID(*entry.subtype, MEDIASUBTYPE_None))
        continue;
      if (IsEqualGUID(subtype, *entry.subtype)) return entry.code;
    }
  }
  return kFormatUnknown;
}

// Not a full inverse of StreamFormatFromMediaType. Code 0x0802 gives MEDIATYPE_Stream with
// MEDIASUBTYPE_None, which converts back to 0, and 0x0103 is announced under MEDIATYPE_Stream even
// if it came from MEDIATYPE_Video.
bool MediaTypeFromStreamFormat(DWORD code, GUID *majorType, GUID *subtype) {
  // If just one pointer is null, the other's target is left untouched.
  if (majorType == nullptr || subtype == nullptr) return false;
  const StreamFormatEntry *found = FindEntry(code);
  // Catches codes without a row and rows without a subtype, such as 0x1002. Both outputs are
  // cleared so that no earlier type is left in them.
  if (found == nullptr || found->subtype == nullptr) {
    *majorType = GUID_NULL;
    *subtype = GUID_NULL;
    return false;
  }
  *majorType = code == kFormatDvdProgram ? MEDIATYPE_DVD_ENCRYPTED_PACK : MEDIATYPE_Stream;
  *subtype = *found->subtype;
  return true;
}
