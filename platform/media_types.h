// GUIDs and the media-type identifiers the writer maps stream format codes
// to and from, under the names the DirectShow SDK gives them.
//
// On Windows they come from the installed SDK headers (<uuids.h>, linked
// from strmiids and uuid). On POSIX the GUID type is COM's
// (platform/posix/com_base.h) and the values as published are defined in
// media_types.cpp.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <cguid.h>
#include <uuids.h>
#else
#include "platform/posix/com_base.h"

extern const GUID GUID_NULL;

// Major types.
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIATYPE_MPEG2_PES;
extern const GUID MEDIATYPE_DVD_ENCRYPTED_PACK;

// Subtypes.
extern const GUID MEDIASUBTYPE_None;
extern const GUID MEDIASUBTYPE_MPEG1Payload;
extern const GUID MEDIASUBTYPE_MPEG1System;
extern const GUID MEDIASUBTYPE_MPEG1VideoCD;
extern const GUID MEDIASUBTYPE_MPEG1Video;
extern const GUID MEDIASUBTYPE_MPEG1Audio;
extern const GUID MEDIASUBTYPE_Avi;
extern const GUID MEDIASUBTYPE_WAVE;
extern const GUID MEDIASUBTYPE_PCM;
extern const GUID MEDIASUBTYPE_MPEG2_PROGRAM;
extern const GUID MEDIASUBTYPE_MPEG2_TRANSPORT;
extern const GUID MEDIASUBTYPE_MPEG2_VIDEO;
extern const GUID MEDIASUBTYPE_MPEG2_AUDIO;
extern const GUID MEDIASUBTYPE_DOLBY_AC3;
extern const GUID MEDIASUBTYPE_DVD_LPCM_AUDIO;
#endif
