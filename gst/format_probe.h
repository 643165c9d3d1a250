// The first bytes of a stream whose caps name no format, held until the
// program's detection can tell it (host/input_format.h, DetectInputFormat):
// the program reads kDetectionBytes before it decides, so the element holds
// as many, or fewer when the stream ends (or moves) first. Nothing reaches
// the writer, and no file is made, before the format is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct InputFormat;

class CFormatProbe {
 public:
  // Keeps a copy of the bytes; true once enough are held to decide.
  bool Hold(const uint8_t *data, size_t size);
  bool Empty() const { return held.empty(); }
  // The format the held bytes show, null when none fits.
  const InputFormat *Detect() const;
  const std::vector<uint8_t> &Bytes() const { return held; }
  void Clear();

 private:
  std::vector<uint8_t> held;
};
