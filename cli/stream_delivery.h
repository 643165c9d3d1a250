// The input as media samples: every stream that is not AVI reaches the
// writer this way, appended in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/input_reader.h"
#include "host/writer_link.h"
#include "platform/win32.h"

struct StreamDeliveryResult {
  HRESULT result = S_OK;
  const char *failedStep = nullptr;  // "read" or "write"
  int64_t delivered = 0;             // bytes the writer took
};

// Delivers the input to `link` in samples of `sampleSize` bytes (the last
// one shorter) until its end, an interrupt or a failure. The input is read
// into the samples' own buffers, so no byte is copied on the way to the
// writer's staging. `delivered` (may be
// empty) hears after each sample the writer was given, also one it refused,
// with the bytes it took so far; `seen` (may be empty) is shown each
// sample's bytes before they go.
StreamDeliveryResult DeliverStream(CInputReader &input, IWriterLink &link, size_t sampleSize,
                                   const std::function<void(int64_t)> &delivered,
                                   const std::function<void(const uint8_t *, size_t)> &seen = {});
