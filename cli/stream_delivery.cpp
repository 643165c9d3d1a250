#include "cli/stream_delivery.h"

#include <vector>

StreamDeliveryResult DeliverStream(CInputReader &input, IWriterLink &link, size_t sampleSize,
                                   const std::function<void(int64_t)> &delivered) {
  StreamDeliveryResult outcome;
  std::vector<uint8_t> block(sampleSize);
  for (;;) {
    size_t got = 0;
    HRESULT result = input.Read(block.data(), block.size(), got);
    if (FAILED(result)) {
      outcome.result = result;
      outcome.failedStep = "read";
      break;
    }
    if (got > 0) {
      result = link.Deliver(block.data(), got);
      if (SUCCEEDED(result)) outcome.delivered += static_cast<int64_t>(got);
      if (delivered) delivered(outcome.delivered);
      if (FAILED(result)) {
        outcome.result = result;
        outcome.failedStep = "write";
        break;
      }
    }
    if (got < block.size() || input.Interrupted()) break;
  }
  return outcome;
}
