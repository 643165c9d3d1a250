// The stream format code the element gives the writer: taken from the caps
// the multiplexer sends, as the format table maps them
// (media/stream_format.h, StreamFormatFromCapsFields), or set by the
// element's stream-format property.
#pragma once

#include <gst/gst.h>

#include <string>

#include "platform/win32.h"

// The code of `caps` (their first structure); 0 when they name none.
DWORD StreamFormatFromCaps(const GstCaps *caps);

// The property's text: "auto" (code 0: from the caps), a format name as
// tavwrite's --format takes it ("mpeg2-ps", "avi", ...) or a code in hex
// ("0x2001"). False for anything else.
bool ParseStreamFormatSetting(const std::string &text, DWORD &code);

// True when the writer follows `code` through positioned writes (AVI).
bool IsPositionedFormat(DWORD code);
