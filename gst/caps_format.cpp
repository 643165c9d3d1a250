#include "gst/caps_format.h"

#include <cstring>

#include "media/iso_boxes.h"
#include "media/stream_format.h"

namespace {

// A streamheader buffer that holds a moov without mvex: mp4mux announces
// the movie header of a progressive file this way.
bool HoldsProgressiveMovie(const GstStructure *structure) {
  const GValue *headers = gst_structure_get_value(structure, "streamheader");
  if (headers == nullptr || !GST_VALUE_HOLDS_ARRAY(headers)) return false;
  bool progressive = false;
  for (guint i = 0; i < gst_value_array_get_size(headers); ++i) {
    const GValue *value = gst_value_array_get_value(headers, i);
    if (!GST_VALUE_HOLDS_BUFFER(value)) continue;
    GstBuffer *buffer = gst_value_get_buffer(value);
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
    IsoBoxHeader header;
    if (ReadIsoBoxHeader(map.data, map.size, &header) == IsoHeaderRead::kBox && header.type == IsoType("moov") &&
        map.size >= header.headerBytes) {
      const uint8_t *mvex = nullptr;
      size_t mvexBytes = 0;
      progressive = !FindIsoChild(map.data + header.headerBytes, map.size - header.headerBytes, IsoType("mvex"),
                                  &mvex, &mvexBytes);
    }
    gst_buffer_unmap(buffer, &map);
  }
  return progressive;
}

// ISO caps (mp4mux) may be fragmented MP4; QuickTime's own variant, and a
// movie header announced without mvex, are not.
bool MayBeFragmentedMp4(const GstStructure *structure) {
  const char *variant = gst_structure_get_string(structure, "variant");
  if (variant != nullptr && std::strcmp(variant, "iso") != 0) return false;
  return !HoldsProgressiveMovie(structure);
}

}  // namespace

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
    // Fragmented MP4 is cut at its fragments; whether the stream is
    // fragmented shows in its first bytes. Any other MP4 or MOV would leave
    // every later volume without a movie header that places its samples.
    if (MayBeFragmentedMp4(gst_caps_get_structure(caps, 0))) {
      format.kind = CapsKind::kFormat;
      format.code = kFormatFragmentedMp4;
    } else {
      format.kind = CapsKind::kNotCuttable;
    }
  } else {
    format.code = StreamFormatFromCaps(caps);
    format.kind = format.code != kFormatUnknown ? CapsKind::kFormat : CapsKind::kUnknown;
  }
  return format;
}

const char *NotCuttableAdvice() {
  return "MP4/MOV (video/quicktime) that is not fragmented MP4 cannot be cut into volumes that play alone: write "
         "fragmented MP4 (mp4mux fragment-duration=1000), a transport stream (mpegtsmux), an MPEG program stream "
         "(mpegpsmux) or AVI (avimux) instead";
}

bool IsPositionedFormat(DWORD code) { return StreamFormatFamilyOf(code) == kFamilyAvi; }
