#include "gst/caps_format.h"

#include <cstdlib>
#include <cstring>

#include "host/input_format.h"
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

bool ParseStreamFormatSetting(const std::string &text, DWORD &code) {
  if (text.empty() || text == "auto") {
    code = kFormatUnknown;
    return true;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char *end = nullptr;
    unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    if (end == nullptr || *end != '\0' || value == 0 || value > 0xFFFF) return false;
    code = static_cast<DWORD>(value);
    return true;
  }
  const InputFormat *format = FindInputFormat(text);
  if (format == nullptr) return false;
  code = format->code;
  return true;
}

bool IsPositionedFormat(DWORD code) { return StreamFormatFamilyOf(code) == kFamilyAvi; }
