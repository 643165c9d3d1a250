/*
 * Formats a GUID field by field at fixed widths.
 */
#include "platform/guid_text.h"

#include <cstdio>

void GuidToText(REFGUID guid, char *text) {
  // 32 digits, 4 hyphens, 2 braces and the terminating null make 39.
  std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
}
