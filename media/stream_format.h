// The stream format code: a 16-bit value in a 32-bit field naming the kind
// of stream being written. High byte = family, low byte = variant.
//
// The code table gives every known code a description and the filter list
// its Save-As dialog offers. A filter list is in the form the common file
// dialogs take: label and pattern pairs, each zero-terminated, the list
// ending with an empty string ("All Files (*.*)\0*.*\0\0").
#pragma once

#include <span>

#include "platform/media_types.h"
#include "platform/win32.h"

enum StreamFormatFamily : DWORD {
  kFamilyMask = 0xFF00,
  kFamilyMpeg1 = 0x0100,
  kFamilyMpeg2 = 0x0200,
  kFamilyDvd = 0x0400,     // MPEG-2 for DVD recording
  kFamilyMpeg4 = 0x0800,
  kFamilyOther = 0x1000,   // other containers and audio
  kFamilyAvi = 0x2000,
};

enum StreamFormatCode : DWORD {
  kFormatUnknown = 0x0000,
  kFormatMpeg1Program = 0x0101,
  kFormatMpeg1VideoCd = 0x0102,
  kFormatMpeg1Video = 0x0103,
  kFormatMpeg1Audio = 0x0104,
  kFormatMpeg2Program = 0x0201,
  kFormatMpeg2Transport = 0x0202,
  kFormatMpeg2Video = 0x0203,
  kFormatMpeg2Audio = 0x0204,
  kFormatDvdProgram = 0x0401,
  kFormatMpeg4Program = 0x0801,
  kFormatMpeg4Transport = 0x0802,
  kFormatMpeg4Video = 0x0803,
  kFormatQuickTime = 0x1002,
  kFormatAsf = 0x1003,
  kFormatWave = 0x1004,
  kFormatPcm = 0x1005,   // PCM or DVD LPCM audio
  kFormatReserved1006 = 0x1006,  // accepted, produced by no media type
  kFormatAc3 = 0x1007,   // Dolby AC-3 audio
  kFormatReserved1008 = 0x1008,
  kFormatReserved1009 = 0x1009,
  kFormatMatroska = 0x1010,  // Matroska (codes of our own, beside the table's)
  kFormatWebm = 0x1011,      // WebM, the Matroska subset browsers play
  kFormatFragmentedMp4 = 0x1012,  // ftyp + moov with mvex, then moof + mdat pairs
  kFormatAvi = 0x2001,
};

inline DWORD StreamFormatFamilyOf(DWORD code) { return code & kFamilyMask; }

// The families the MPEG split handles.
inline bool IsMpegProgramFamily(DWORD family) {
  return family == kFamilyMpeg1 || family == kFamilyMpeg2 || family == kFamilyDvd;
}

// How the pack manager treats a stream of a code: probed (the MPEG program
// codes and AVI), scanned from the first write (transport streams, H.264 and
// HEVC elementary streams, AC-3), passed through (the other containers), or
// refused (0, MPEG-4 program streams and codes nobody knows).
enum class StreamHandling { kRefused, kProbed, kScanned, kPassedThrough };
StreamHandling StreamFormatHandling(DWORD code);

// Codes an elementary stream may come under: the program video and audio
// codes (which may also announce a program stream; the bytes tell) and AC-3.
inline bool IsElementaryStreamFormat(DWORD code) {
  return code == kFormatMpeg1Video || code == kFormatMpeg2Video || code == kFormatMpeg4Video ||
         code == kFormatMpeg1Audio || code == kFormatMpeg2Audio || code == kFormatAc3;
}

// MPEG-2 and MPEG-4 transport streams, 188- or 192-byte packets alike.
inline bool IsTransportStreamFormat(DWORD code) {
  return code == kFormatMpeg2Transport || code == kFormatMpeg4Transport;
}

// The FOURCC subtype 'H264' that announces an H.264 or HEVC elementary
// stream as 0x0803 (MPEG-4 Program Video Stream).
extern const GUID kSubtypeH264ElementaryStream;

// The subtype under MEDIATYPE_Stream that announces fragmented MP4 (0x1012),
// a GUID of our own: no published subtype names the fragmented layout.
extern const GUID kSubtypeFragmentedMp4;
// The FOURCC subtypes 'MKV ' and 'WEBM' under MEDIATYPE_Stream that announce
// Matroska (0x1010) and WebM (0x1011) streams.
extern const GUID kSubtypeMatroskaStream;
extern const GUID kSubtypeWebmStream;

// Matroska and WebM, cut at Clusters and key frames (pack/mkv_split.h).
inline bool IsMatroskaFormat(DWORD code) { return code == kFormatMatroska || code == kFormatWebm; }

// Finds `code` among the 16 table entries and gives its filter list and
// description. For a code not in the table: the first entry's ("Unknown
// Stream Format", all files) and false. Either out-pointer may be null.
bool LookupStreamFormat(DWORD code, const char **filter, const char **description);

// The description of any code of the table, the codes made from media types
// too; null for a code without one.
const char *StreamFormatDescriptionOf(DWORD code);

// A name of a format as people type it (the program's --format, the
// element's stream-format property) and what sets it apart from other
// names of its code ("" none).
struct StreamFormatName {
  const char *name;
  DWORD code;
  const char *detail;
};
// Every name, in the order the program's help lists them.
std::span<const StreamFormatName> StreamFormatNames();

// The code of GStreamer caps by their fields: the media type name
// ("video/mpegts"), the systemstream flag and the mpegversion (0 when the
// caps have none); 0 when no row has those caps. The caps of the table:
//   video/mpeg, systemstream=true, mpegversion=1   MPEG-1 system stream (0x0101)
//   video/mpeg, systemstream=true, mpegversion=2   MPEG-2 program stream (0x0201)
//   video/mpegts                                   MPEG-2 transport stream (0x0202)
//   video/x-msvideo                                AVI (0x2001)
//   video/quicktime                                fragmented MP4 (0x1012); the
//                                                  element reads variant first
//   video/x-matroska                               Matroska (0x1010)
//   video/webm                                     WebM (0x1011)
DWORD StreamFormatFromCapsFields(const char *mediaType, bool systemStream, int mpegVersion);

// The code for a connection's media type, 0 when no rule matches.
DWORD StreamFormatFromMediaType(const GUID &majorType, const GUID &subtype);

// The media type that announces `code`. For a code without one both are set
// to GUID_NULL and the answer is false; a null out-pointer answers false.
bool MediaTypeFromStreamFormat(DWORD code, GUID *majorType, GUID *subtype);
