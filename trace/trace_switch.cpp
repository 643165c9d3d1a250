/*
 * Splits the switch text at its last colon and keeps the parsed environment value in a
 * function-local static, so later changes to the variable have no effect.
 */
#include "trace/trace_switch.h"

#include <cstdlib>
#include <cstring>

bool ParseTraceSwitch(const char *text, TraceSwitch &out) {
  out = TraceSwitch();
  if (text == nullptr || text[0] == '\0') return false;
  size_t length = strlen(text);
  size_t pathLength = length;
  int32_t threshold = 0;
  const char *colon = strrchr(text, ':');
  if (colon != nullptr && colon != text && colon[1] != '\0') {
    const char *digit = colon + 1;
    // The bound in the loop keeps the value within int32_t. For "log:12345678" it stops at 1234567
    // with the 8 unread, so the whole text becomes the path.
    int64_t value = 0;
    while (*digit >= '0' && *digit <= '9' && value <= 1000000) value = value * 10 + (*digit++ - '0');
    if (*digit == '\0') {
      pathLength = static_cast<size_t>(colon - text);
      threshold = static_cast<int32_t>(value);
    }
  }
  if (pathLength == 0 || pathLength >= sizeof(out.path)) return false;
  memcpy(out.path, text, pathLength);
  out.path[pathLength] = '\0';
  out.threshold = threshold;
  out.enabled = true;
  return true;
}

const TraceSwitch &GetTraceSwitch() {
  static const TraceSwitch parsed = [] {
    TraceSwitch value;
    ParseTraceSwitch(getenv("TAVWRITE_TRACE"), value);
    return value;
  }();
  return parsed;
}
