#include "cli/avi_delivery.h"

#include <cstring>
#include <vector>

#include "riff/byte_order.h"

namespace {

HRESULT WriteAll(CAviDestination &destination, const uint8_t *data, size_t size) {
  while (size > 0) {
    size_t written = 0;
    HRESULT result = destination.Write(data, size, written);
    if (FAILED(result)) return result;
    // The stream accepted nothing: the medium is full.
    if (written == 0) return static_cast<HRESULT>(0x80030070u);  // STG_E_MEDIUMFULL
    data += written;
    size -= written;
  }
  return S_OK;
}

}  // namespace

AviHeaderSearch FindAviHeaderArea(const uint8_t *data, size_t size, size_t &headerSize) {
  if (size < 12) return AviHeaderSearch::kNeedMore;
  if (std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "AVI ", 4) != 0) {
    return AviHeaderSearch::kInvalid;
  }
  uint64_t at = 12;
  for (;;) {
    if (at + 12 > size) return AviHeaderSearch::kNeedMore;
    const uint8_t *chunk = data + at;
    if (std::memcmp(chunk, "LIST", 4) == 0 && std::memcmp(chunk + 8, "movi", 4) == 0) {
      headerSize = static_cast<size_t>(at) + 12;
      return AviHeaderSearch::kFound;
    }
    uint64_t chunkSize = GetLE32(chunk + 4);
    at += 8 + chunkSize + (chunkSize & 1);
    if (at > 0xFFFFFFFFull) return AviHeaderSearch::kInvalid;
  }
}

AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, size_t writeSize,
                             const std::function<void(int64_t)> &progress) {
  AviDeliveryResult outcome;
  if (writeSize == 0) writeSize = 64 * 1024;

  // The header area comes first in the file: keep it until the end.
  size_t headerSize = 0;
  size_t want = 64 * 1024;
  for (;;) {
    const uint8_t *data = nullptr;
    size_t available = 0;
    outcome.result = input.Peek(want, data, available);
    if (FAILED(outcome.result)) {
      outcome.failedStep = "read";
      return outcome;
    }
    AviHeaderSearch search = FindAviHeaderArea(data, available, headerSize);
    if (search == AviHeaderSearch::kFound) break;
    if (search == AviHeaderSearch::kInvalid || available < want || want >= kMaxAviHeaderArea) {
      outcome.result = kNotAnAviLayout;
      outcome.failedStep = "find the header area";
      outcome.interrupted = input.Interrupted();
      return outcome;
    }
    want *= 4;
    if (want > kMaxAviHeaderArea) want = kMaxAviHeaderArea;
  }
  std::vector<uint8_t> header(headerSize);
  size_t got = 0;
  outcome.result = input.Read(header.data(), headerSize, got);
  if (FAILED(outcome.result) || got != headerSize) {
    outcome.failedStep = "read";
    return outcome;
  }
  outcome.headerBytes = static_cast<int64_t>(headerSize);

  outcome.result = destination.Seek(static_cast<int64_t>(headerSize));
  if (FAILED(outcome.result)) {
    outcome.failedStep = "seek";
    return outcome;
  }
  std::vector<uint8_t> block(writeSize);
  for (;;) {
    outcome.result = input.Read(block.data(), block.size(), got);
    if (FAILED(outcome.result)) {
      outcome.failedStep = "read";
      return outcome;
    }
    if (got > 0) {
      outcome.result = WriteAll(destination, block.data(), got);
      if (FAILED(outcome.result)) {
        outcome.failedStep = "write";
        return outcome;
      }
      outcome.movieBytes += static_cast<int64_t>(got);
      if (progress) progress(outcome.headerBytes + outcome.movieBytes);
    }
    if (input.Interrupted()) {
      outcome.interrupted = true;
      break;
    }
    if (got < block.size()) break;
  }

  outcome.result = destination.Seek(0);
  if (FAILED(outcome.result)) {
    outcome.failedStep = "seek";
    return outcome;
  }
  outcome.result = WriteAll(destination, header.data(), header.size());
  if (FAILED(outcome.result)) {
    outcome.failedStep = "write";
    return outcome;
  }
  outcome.headerWritten = true;
  return outcome;
}
