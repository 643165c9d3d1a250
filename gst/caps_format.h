// What the caps the element is given say about the stream (video/quicktime
// of the ISO variant is fragmented MP4 until its first bytes tell): a stream format
// code the format table maps them to (media/stream_format.h,
// StreamFormatFromCapsFields), a byte stream that names no format (its
// first bytes tell, as the program's detection reads them), a container the
// writer cannot cut into volumes that play alone, or a format nobody maps.
#pragma once

#include <gst/gst.h>

#include "platform/win32.h"

// The code of `caps` (their first structure); 0 when they name none.
DWORD StreamFormatFromCaps(const GstCaps *caps);

enum class CapsKind {
  kFormat,       // `code` is the stream format
  kBytes,        // ANY, none, empty or application/octet-stream
  kNotCuttable,  // MOV, and MP4 whose caps show a movie header without mvex
  kUnknown,      // caps of a format the table does not map
};

struct CapsFormat {
  CapsKind kind = CapsKind::kUnknown;
  DWORD code = 0;  // kFormat only
};

// What `caps` say; null caps are a byte stream.
CapsFormat FormatOfCaps(const GstCaps *caps);

// The line a refusal of kNotCuttable caps gives: what to write instead.
const char *NotCuttableAdvice();

// True when the writer follows `code` through positioned writes (AVI).
bool IsPositionedFormat(DWORD code);
