#include "filter/volume_event.h"

#include <cstring>

#include "platform/win32.h"

namespace {

// The length of the longest prefix of `name` (whose length is `length`) that
// ends on a whole character and is at most `limit` bytes.
size_t WholeCharacterPrefix(const char *name, size_t length, size_t limit) {
  if (length <= limit) return length;
#ifdef _WIN32
  size_t at = 0;
  while (at < length) {
    const size_t step =
        IsDBCSLeadByte(static_cast<BYTE>(name[at])) && at + 1 < length ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
#else
  // UTF-8: never cut before a continuation byte.
  size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) --at;
  return at;
#endif
}

}  // namespace

void CopyVolumeName(char *block, size_t size, const char *name) {
  if (block == nullptr || size == 0) return;
  if (name == nullptr) name = "";
  const size_t length = WholeCharacterPrefix(name, std::strlen(name), size - 1);
  std::memcpy(block, name, length);
  std::memset(block + length, 0, size - length);
}

char *NewVolumeNameBlock(const char *name) {
  auto *block = static_cast<char *>(CoTaskMemAlloc(kVolumeNameBlockSize));
  if (block != nullptr) CopyVolumeName(block, kVolumeNameBlockSize, name);
  return block;
}
