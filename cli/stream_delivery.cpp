/*
 * Pumps the input into the writer link one sample at a time, keeping read and write failures apart
 * and counting only the bytes the link accepted.
 */
#include "cli/stream_delivery.h"

StreamDeliveryResult DeliverStream(CInputReader &input, IWriterLink &link, size_t sampleSize,
                                   const std::function<void(int64_t)> &delivered,
                                   const std::function<void(const uint8_t *, size_t)> &seen) {
  StreamDeliveryResult outcome;
  for (;;) {
    // The input is read straight into the sample's own buffer.
    HRESULT readResult = S_OK;
    size_t got = 0;
    const HRESULT result = link.DeliverFilled(
        sampleSize,
        [&input, &readResult, &seen](void *buffer, size_t capacity, size_t &filled) {
          readResult = input.Read(buffer, capacity, filled);
          if (seen && SUCCEEDED(readResult) && filled > 0) seen(static_cast<const uint8_t *>(buffer), filled);
          return readResult;
        },
        got);
    // Tested before `result`, because a read error returned from the callback may come back
    // through the link and would then be labelled as a write.
    if (FAILED(readResult)) {
      outcome.result = readResult;
      outcome.failedStep = "read";
      break;
    }
    if (got > 0) {
      if (SUCCEEDED(result)) outcome.delivered += static_cast<int64_t>(got);
      if (delivered) delivered(outcome.delivered);
    }
    if (FAILED(result)) {
      outcome.result = result;
      outcome.failedStep = "write";
      break;
    }
    // Checked after delivery, so the last, shorter sample is still written and counted.
    if (input.AtEnd() || input.Interrupted()) break;
  }
  return outcome;
}
