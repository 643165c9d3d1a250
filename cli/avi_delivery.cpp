/*
 * Sends an AVI input to a seekable destination with its header area held in memory and written
 * last. DeliverAvi widens its Peek window until FindAviHeaderArea sees the movie list, reads the
 * header area into a buffer and seeks past it. It then measures each unit with AviUnitLength,
 * gathers short ones into runs and passes the bytes through WriteAll. A short read or an interrupt
 * ends the movie data but still leads to the seek back to 0 and the header write. The failedStep
 * field names the step that went wrong.
 */
#include "cli/avi_delivery.h"

#include <cstring>
#include <vector>

#include "riff/byte_order.h"

namespace {

// Repeats because one Write may take only part of the bytes. With `size` 0 it answers S_OK without
// calling the destination, so an empty run may be passed in.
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

// Walks the chunks inside the RIFF form from offset 12 and sets `headerSize` only on kFound. If a
// LIST of size 300 comes first, the next chunk is at 12 + 8 + 300 = 320; a movi list there gives a
// header area of 332 bytes.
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
    // Chunks are padded to even length: size 5 takes 8 + 5 + 1 = 14 bytes. The 64-bit offset
    // cannot wrap on a size near 4 GiB, and the next line refuses such an offset.
    at += 8 + chunkSize + (chunkSize & 1);
    if (at > 0xFFFFFFFFull) return AviHeaderSearch::kInvalid;
  }
}

uint64_t AviUnitLength(const uint8_t *data, size_t available) {
  // Bytes too few for a chunk header: the input's last bytes, as they are.
  if (available < 8) return available;
  // Only the list's own header counts, so the caller steps into the list and meets its chunks one
  // by one. With 8 to 11 bytes left this still answers 12; the caller's read then comes up short
  // and ends its loop.
  if (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "LIST", 4) == 0) return 12;
  const uint64_t size = GetLE32(data + 4);
  return 8 + size + (size & 1);
}

AviDeliveryResult DeliverAvi(CInputReader &input, CAviDestination &destination, size_t writeSize,
                             const std::function<void(int64_t)> &progress) {
  AviDeliveryResult outcome;
  // With a size of 0 the loop over a long chunk would read nothing and never advance.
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
    // Fewer bytes than asked for means the input has ended, so a wider window could not help.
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
  // The movie data and indexes go out in runs of whole chunks (a list or
  // RIFF form counts by its 12-byte header), each run at least `writeSize`
  // bytes: a write then never ends inside a chunk, so the writer can start
  // a new volume before any chunk that would not fit. A chunk longer than
  // kMaxAviChunkWrite goes by itself, in writes of `writeSize` bytes.
  std::vector<uint8_t> run;
  std::vector<uint8_t> piece;
  const auto deliver = [&](const uint8_t *bytes, size_t count) {
    outcome.result = WriteAll(destination, bytes, count);
    if (FAILED(outcome.result)) {
      outcome.failedStep = "write";
      return false;
    }
    outcome.movieBytes += static_cast<int64_t>(count);
    if (progress) progress(outcome.headerBytes + outcome.movieBytes);
    return true;
  };
  // Judges the result of the call just before it, so it must come right after each Peek or Read.
  const auto readFailed = [&]() {
    if (SUCCEEDED(outcome.result)) return false;
    outcome.failedStep = "read";
    return true;
  };
  bool more = true;
  while (more) {
    const uint8_t *head = nullptr;
    size_t available = 0;
    outcome.result = input.Peek(12, head, available);
    if (readFailed()) return outcome;
    if (available == 0) break;
    const uint64_t whole = AviUnitLength(head, available);
    if (whole > kMaxAviChunkWrite) {
      // The gathered chunks precede the long one in the file and must go out first.
      if (!deliver(run.data(), run.size())) return outcome;
      run.clear();
      piece.resize(writeSize);
      for (uint64_t rest = whole; rest > 0 && more;) {
        const size_t want = static_cast<size_t>(rest < writeSize ? rest : writeSize);
        outcome.result = input.Read(piece.data(), want, got);
        if (readFailed()) return outcome;
        if (got > 0 && !deliver(piece.data(), got)) return outcome;
        rest -= got;
        more = got == want && !input.Interrupted();
      }
    } else {
      const size_t at = run.size();
      run.resize(at + static_cast<size_t>(whole));
      outcome.result = input.Read(run.data() + at, static_cast<size_t>(whole), got);
      if (readFailed()) return outcome;
      // Drops the room a short read left unfilled, so that no bytes the input lacks are delivered.
      run.resize(at + got);
      more = got == whole && !input.Interrupted();
      if (run.size() >= writeSize || !more) {
        if (!deliver(run.data(), run.size())) return outcome;
        run.clear();
      }
    }
  }
  if (!deliver(run.data(), run.size())) return outcome;
  outcome.interrupted = input.Interrupted();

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
