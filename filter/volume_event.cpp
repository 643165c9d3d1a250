/*
 * Builds the block a volume event carries: task memory is allocated, then filled with the name,
 * cut between characters if too long.
 */
#include "filter/volume_event.h"

#include <cstring>

#include "platform/ansi_text.h"
#include "platform/win32.h"

void CopyVolumeName(char *block, size_t size, const char *name) {
  if (block == nullptr || size == 0) return;
  if (name == nullptr) name = "";
  // Of 260 bytes, at most 259 hold name text.
  const size_t length = WholeCharacterPrefix(name, std::strlen(name), size - 1);
  std::memcpy(block, name, length);
  std::memset(block + length, 0, size - length);
}

char *NewVolumeNameBlock(const char *name) {
  auto *block = static_cast<char *>(CoTaskMemAlloc(kVolumeNameBlockSize));
  if (block != nullptr) CopyVolumeName(block, kVolumeNameBlockSize, name);
  return block;
}
