/*
 * Finds where text can be cut without splitting a character.
 */
#include "platform/ansi_text.h"

#include "platform/win32.h"

size_t WholeCharacterPrefix(const char *text, size_t length, size_t limit) {
  if (length <= limit) return length;
#ifdef _WIN32
  size_t at = 0;
  while (at < length) {
    // Trail bytes can look like lead bytes, so only a walk from the start tells them apart.
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < length ? 2 : 1;
    if (at + step > limit) break;
    at += step;
  }
  return at;
#else
  size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
#endif
}
