// The element's stream-format property as a GEnum, so gst-inspect-1.0
// lists its values and gst-launch-1.0 takes them by nick: "auto" (0: from
// the caps, else from the first bytes) and every name of the format table
// (media/stream_format.h, StreamFormatNames), each valued at its stream
// format code. Names of one code (mpeg2-ts and m2ts, h264 and hevc,
// mpeg2-audio and aac) are the same value: the writer is told the code.
#pragma once

#include <glib-object.h>

GType StreamFormatEnumType();
