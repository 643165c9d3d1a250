/*
 * Reads a file through one sliding buffer of at most 4 MiB. Moving only changes the position; the
 * next Peek refills the buffer if the wanted bytes are not inside it. A pointer handed out by Peek
 * therefore holds only until a later Peek or Feed moves the buffer.
 */
#include "tests/e2e/judge/byte_source.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kWindow = 4u << 20;
}

ByteSource::ByteSource(const std::string &path) : file(path, std::ios::binary) {
  if (!file) return;
  file.seekg(0, std::ios::end);
  std::streamoff end = file.tellg();
  file.seekg(0, std::ios::beg);
  if (end < 0) return;
  size = static_cast<uint64_t>(end);
  window.resize(kWindow);
  good = true;
}

bool ByteSource::Fill() {
  // Keep what lies ahead of the position, read on behind it.
  uint64_t windowEnd = windowStart + windowLength;
  if (position >= windowStart && position <= windowEnd) {
    // With the window at 0 to 4 MiB and the position 10 bytes before its end, those 10 bytes move
    // to the front and reading resumes at 4 MiB.
    size_t kept = static_cast<size_t>(windowEnd - position);
    std::memmove(window.data(), window.data() + (position - windowStart), kept);
    windowLength = kept;
  } else {
    windowLength = 0;
  }
  windowStart = position;
  uint64_t readAt = windowStart + windowLength;
  size_t toRead = static_cast<size_t>(std::min<uint64_t>(window.size() - windowLength, size - readAt));
  if (toRead == 0) return false;
  // An earlier read that hit the end leaves the stream failed, and the seek would then do nothing.
  file.clear();
  file.seekg(static_cast<std::streamoff>(readAt));
  file.read(reinterpret_cast<char *>(window.data() + windowLength), static_cast<std::streamsize>(toRead));
  size_t got = static_cast<size_t>(file.gcount());
  windowLength += got;
  return got != 0;
}

size_t ByteSource::Peek(size_t want, const uint8_t *&bytes) {
  if (want > Left()) want = static_cast<size_t>(Left());
  if (want > window.size()) want = window.size();
  bool inside = position >= windowStart && position + want <= windowStart + windowLength;
  if (!inside) Fill();
  size_t available = 0;
  if (position >= windowStart && position <= windowStart + windowLength) {
    available = static_cast<size_t>(windowStart + windowLength - position);
  }
  bytes = window.data() + (available != 0 ? position - windowStart : 0);
  return std::min(available, want);
}

// Comparing with Left() first keeps position + count from overflowing.
void ByteSource::Skip(uint64_t count) { position = count > Left() ? size : position + count; }

void ByteSource::SeekTo(uint64_t offset) { position = offset > size ? size : offset; }

void ByteSource::Feed(uint64_t count, StreamTally &tally) {
  while (count != 0 && Left() != 0) {
    const uint8_t *bytes = nullptr;
    size_t piece = Peek(static_cast<size_t>(std::min<uint64_t>(count, kWindow)), bytes);
    // A failed read yields nothing, so stop rather than loop forever.
    if (piece == 0) break;
    tally.Add(bytes, piece);
    position += piece;
    count -= piece;
  }
}
