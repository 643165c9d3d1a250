/*
 * Defines the media-type GUIDs for targets other than Windows. Three constexpr helpers supply each
 * family's shared tail, so most entries give only their first field, and the values are constants
 * before any constructor runs.
 */
#include "platform/media_types.h"

#ifndef _WIN32
// The DirectShow base GUID families: FOURCC types share the tail
// 0000-0010-8000-00AA00389B71; the stream types e436eb8x-524f-11ce-9f53-
// 0020af0ba770; the MPEG-2 types e06d80xx-db46-11cf-b4d1-00805f6cbbea.
namespace {
constexpr GUID FourccGuid(uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID StreamGuid(uint32_t data1) {
  return {data1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
constexpr GUID Mpeg2Guid(uint32_t data1) {
  return {data1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
}
}  // namespace

// The header's extern declarations give these constants external linkage; a namespace-scope const
// without one would stay private to this source.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// The first character sits in the lowest byte: 'v' 76, 'i' 69, 'd' 64, 's' 73 read as 0x73646976.
const GUID MEDIATYPE_Video = FourccGuid(0x73646976);  // 'vids'
const GUID MEDIATYPE_Audio = FourccGuid(0x73647561);  // 'auds'
const GUID MEDIATYPE_Stream = StreamGuid(0xE436EB83);
const GUID MEDIATYPE_MPEG2_PES = Mpeg2Guid(0xE06D8020);
// Shares no family tail, so it is written out whole.
const GUID MEDIATYPE_DVD_ENCRYPTED_PACK = {
    0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};

const GUID MEDIASUBTYPE_None = StreamGuid(0xE436EB8E);
const GUID MEDIASUBTYPE_MPEG1Payload = StreamGuid(0xE436EB81);
const GUID MEDIASUBTYPE_MPEG1System = StreamGuid(0xE436EB84);
const GUID MEDIASUBTYPE_MPEG1VideoCD = StreamGuid(0xE436EB85);
const GUID MEDIASUBTYPE_MPEG1Video = StreamGuid(0xE436EB86);
const GUID MEDIASUBTYPE_MPEG1Audio = StreamGuid(0xE436EB87);
const GUID MEDIASUBTYPE_Avi = StreamGuid(0xE436EB88);
const GUID MEDIASUBTYPE_WAVE = StreamGuid(0xE436EB8B);
// Not four characters but the wave format tag for PCM, 1, widened to 32 bits.
const GUID MEDIASUBTYPE_PCM = FourccGuid(0x00000001);
const GUID MEDIASUBTYPE_MPEG2_PROGRAM = Mpeg2Guid(0xE06D8022);
const GUID MEDIASUBTYPE_MPEG2_TRANSPORT = Mpeg2Guid(0xE06D8023);
const GUID MEDIASUBTYPE_MPEG2_VIDEO = Mpeg2Guid(0xE06D8026);
const GUID MEDIASUBTYPE_MPEG2_AUDIO = Mpeg2Guid(0xE06D802B);
const GUID MEDIASUBTYPE_DOLBY_AC3 = Mpeg2Guid(0xE06D802C);
const GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = Mpeg2Guid(0xE06D8032);
#endif
