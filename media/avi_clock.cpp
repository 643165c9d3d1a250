#include "media/avi_clock.h"

#include <algorithm>
#include <cstring>

#include "util/byte_codec.h"

namespace {

constexpr uint32_t Fourcc(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

bool IsFourccText(const uint8_t *id) {
  return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

void CAviClock::Reset() {
  pos = 0;
  lost = false;
  headBytes = 0;
  skip = 0;
  bodyId = 0;
  bodyBytes = 0;
  bodyWant = 0;
  microseconds = 0;
  streams = 0;
  videoStream = -1;
  frames = 0;
}

int64_t CAviClock::Now() const {
  if (microseconds == 0 || videoStream < 0) return -1;
  return frames * static_cast<int64_t>(microseconds) * 9 / 100;
}

void CAviClock::Feed(const uint8_t *data, size_t size, int64_t position) {
  if (lost || position + static_cast<int64_t>(size) <= pos) return;
  if (position > pos) {
    lost = true;  // a gap: the chunks are no longer known
    return;
  }
  size_t at = static_cast<size_t>(pos - position);  // bytes already seen are passed
  while (at < size && !lost) {
    if (bodyBytes < bodyWant) {
      const size_t n = std::min(bodyWant - bodyBytes, size - at);
      std::memcpy(body + bodyBytes, data + at, n);
      bodyBytes += n;
      at += n;
      pos += static_cast<int64_t>(n);
      if (bodyBytes == bodyWant) Body();
      continue;
    }
    if (skip != 0) {
      const uint64_t n = std::min<uint64_t>(skip, size - at);
      at += static_cast<size_t>(n);
      pos += static_cast<int64_t>(n);
      skip -= n;
      continue;
    }
    // A chunk header: 8 bytes, 12 for RIFF and LIST with their type.
    const size_t want = headBytes >= 4 && (GetLE32(head) == Fourcc("RIFF") || GetLE32(head) == Fourcc("LIST")) ? 12 : 8;
    const size_t n = std::min(want - headBytes, size - at);
    std::memcpy(head + headBytes, data + at, n);
    headBytes += n;
    at += n;
    pos += static_cast<int64_t>(n);
    if (headBytes >= 4 && !IsFourccText(head)) {
      lost = true;
      break;
    }
    const bool list = headBytes >= 4 && (GetLE32(head) == Fourcc("RIFF") || GetLE32(head) == Fourcc("LIST"));
    if (headBytes == (list ? 12u : 8u)) Header(head);
  }
}

void CAviClock::Header(const uint8_t *chunk) {
  headBytes = 0;
  const uint32_t id = GetLE32(chunk);
  if (id == Fourcc("RIFF") || id == Fourcc("LIST")) return;  // its chunks follow
  const uint32_t size = GetLE32(chunk + 4);
  const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
  if (id == Fourcc("avih") || id == Fourcc("strh")) {
    bodyId = id;
    bodyWant = size < 4 ? 0 : 4;
    bodyBytes = 0;
    skip = padded - bodyWant;
    if (bodyWant == 0) Body();
    return;
  }
  // A chunk of stream NN's video: "NNdc" or "NNdb".
  const int stream = (chunk[0] - '0') * 10 + (chunk[1] - '0');
  if (videoStream >= 0 && chunk[0] >= '0' && chunk[0] <= '9' && chunk[1] >= '0' && chunk[1] <= '9' &&
      stream == videoStream && chunk[2] == 'd' && (chunk[3] == 'c' || chunk[3] == 'b')) {
    ++frames;
  }
  skip = padded;
}

void CAviClock::Body() {
  // The body's first bytes are gathered; the rest is passed over.
  if (bodyId == Fourcc("avih") && bodyWant == 4) microseconds = GetLE32(body);
  if (bodyId == Fourcc("strh")) {
    if (bodyWant == 4 && GetLE32(body) == Fourcc("vids") && videoStream < 0) videoStream = streams;
    ++streams;
  }
  bodyWant = bodyBytes = 0;
}
