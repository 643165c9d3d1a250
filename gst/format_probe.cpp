/*
 * Gathers a stream's leading bytes whole and runs format detection on a capped prefix.
 */
#include "gst/format_probe.h"

#include "host/input_format.h"

bool CFormatProbe::Hold(const uint8_t *data, size_t size) {
  held.insert(held.end(), data, data + size);
  return held.size() >= kDetectionBytes;
}

const InputFormat *CFormatProbe::Detect() const {
  // Exactly what the program looks at: the first kDetectionBytes.
  const size_t size = held.size() < kDetectionBytes ? held.size() : kDetectionBytes;
  return DetectInputFormat(held.data(), size);
}

void CFormatProbe::Clear() {
  held.clear();
  // clear() alone keeps the capacity; this asks for the memory back.
  held.shrink_to_fit();
}
