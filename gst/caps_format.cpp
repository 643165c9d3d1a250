#include "gst/caps_format.h"

#include <cstring>

#include "media/stream_format.h"

DWORD StreamFormatFromCaps(const GstCaps *caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return kFormatUnknown;
  const GstStructure *structure = gst_caps_get_structure(caps, 0);
  gboolean system = FALSE;
  if (!gst_structure_get_boolean(structure, "systemstream", &system)) system = FALSE;
  int version = 0;
  if (!gst_structure_get_int(structure, "mpegversion", &version)) version = 0;
  return StreamFormatFromCapsFields(gst_structure_get_name(structure), system != FALSE, version);
}

CapsFormat FormatOfCaps(const GstCaps *caps) {
  CapsFormat format;
  if (caps == nullptr || gst_caps_is_any(caps) || gst_caps_is_empty(caps)) {
    format.kind = CapsKind::kBytes;
    return format;
  }
  const char *name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  if (std::strcmp(name, "application/octet-stream") == 0) {
    format.kind = CapsKind::kBytes;
  } else if (std::strcmp(name, "video/quicktime") == 0) {
    // The writer passes MP4 and MOV through: a cut leaves every later
    // volume without its movie header, so none of them would play.
    format.kind = CapsKind::kNotCuttable;
  } else {
    format.code = StreamFormatFromCaps(caps);
    format.kind = format.code != kFormatUnknown ? CapsKind::kFormat : CapsKind::kUnknown;
  }
  return format;
}

const char *NotCuttableAdvice() {
  return "MP4/MOV (video/quicktime) cannot be cut into volumes that play alone: write a transport stream "
         "(mpegtsmux), an MPEG program stream (mpegpsmux) or AVI (avimux) instead";
}

bool IsPositionedFormat(DWORD code) { return StreamFormatFamilyOf(code) == kFamilyAvi; }
