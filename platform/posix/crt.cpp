/*
 * Supplies Windows CRT names on top of the C library and POSIX, keeping no state of its own
 * between calls. The bounded string functions share one habit: on a bad argument or text that does
 * not fit, they empty the destination where there is one and report the failure, so a caller does
 * not see half a string. _vsnprintf differs, as it leaves cut text in place, and the descriptor
 * calls at the end pass straight through to POSIX.
 */
#include "platform/posix/crt.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>

namespace {

// Copies all or nothing. A null buffer of size 0 counts as success, which lets a caller of
// _splitpath_s leave out a part it does not want.
bool Store(char *buffer, size_t size, const char *from, size_t length) {
  if (buffer == nullptr) return size == 0;
  if (length + 1 > size) return false;
  memcpy(buffer, from, length);
  buffer[length] = '\0';
  return true;
}

void Empty(char *buffer, size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

}  // namespace

errno_t _splitpath_s(const char *path, char *drive, size_t driveSize, char *dir, size_t dirSize,
                     char *fname, size_t fnameSize, char *ext, size_t extSize) {
  // Each buffer and its size must agree: a null buffer with a size, or a buffer with size 0, is
  // refused before anything is split.
  if (path == nullptr || (drive == nullptr) != (driveSize == 0) || (dir == nullptr) != (dirSize == 0) ||
      (fname == nullptr) != (fnameSize == 0) || (ext == nullptr) != (extSize == 0)) {
    Empty(drive, driveSize);
    Empty(dir, dirSize);
    Empty(fname, fnameSize);
    Empty(ext, extSize);
    return EINVAL;
  }
  size_t length = strlen(path);
  const char *slash = strrchr(path, '/');
  // One past the last slash. For "/a/b.txt" dirEnd is 3 and nameEnd is 4, which gives "/a/", "b"
  // and ".txt".
  size_t dirEnd = slash ? static_cast<size_t>(slash - path) + 1 : 0;
  // The search starts after the directory, so the dot in "a.d/file" is not taken for an extension.
  // A name such as ".profile" comes out as an empty name with the extension ".profile".
  const char *dot = strrchr(path + dirEnd, '.');
  size_t nameEnd = dot ? static_cast<size_t>(dot - path) : length;
  bool ok = Store(drive, driveSize, path, 0) && Store(dir, dirSize, path, dirEnd) &&
            Store(fname, fnameSize, path + dirEnd, nameEnd - dirEnd) &&
            Store(ext, extSize, path + nameEnd, length - nameEnd);
  // Parts ahead of the failing one are already stored by now, so every buffer is emptied again.
  if (!ok) {
    Empty(drive, driveSize);
    Empty(dir, dirSize);
    Empty(fname, fnameSize);
    Empty(ext, extSize);
    return ERANGE;
  }
  return 0;
}

int _stricmp(const char *a, const char *b) {
  // The Windows CRT compares the lower-case forms.
  for (;; ++a, ++b) {
    // tolower is undefined for negative values other than EOF, hence the cast for characters above
    // 127.
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    // When the characters match, testing ca alone is enough to find the end of both strings.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int _strnicmp(const char *a, const char *b, size_t count) {
  for (size_t i = 0; i < count; ++i, ++a, ++b) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

char *_i64toa(long long value, char *buffer, int radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  // The longest result is 64 digits, in radix 2; the sign and terminator go straight to the
  // caller's buffer, which has to have room for them.
  char digits[72];
  int count = 0;
  bool negative = radix == 10 && value < 0;
  // Subtracting in unsigned arithmetic keeps LLONG_MIN well defined, with a magnitude of 2^63.
  // Only radix 10 shows a sign; in radix 16, -1 comes out as sixteen f digits.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
  // The body runs at least once, so 0 gives "0". Digits arrive lowest first and are copied out in
  // reverse.
  do {
    unsigned digit = static_cast<unsigned>(magnitude % radix);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= radix;
  } while (magnitude != 0);
  char *out = buffer;
  if (negative) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
  return buffer;
}

long long _atoi64(const char *text) {
  // Leading blanks, an optional sign, then digits; no overflow check beyond
  // saturating, as the reader of a decimal setting needs no more.
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  unsigned long long value = 0;
  while (*text >= '0' && *text <= '9') {
    unsigned digit = static_cast<unsigned>(*text++ - '0');
    // The limit is 2^63, one above LLONG_MAX, so that the magnitude of LLONG_MIN gets through.
    // After 922337203685477580 a digit 8 is accepted and a 9 saturates.
    if (value > (static_cast<unsigned long long>(LLONG_MAX) + 1 - digit) / 10) {
      return negative ? LLONG_MIN : LLONG_MAX;
    }
    value = value * 10 + digit;
  }
  // A magnitude of 2^63 has no positive long long form to negate, so it is answered apart.
  if (negative) return value >= static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(value);
  return value > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(value);
}

int _vsnprintf(char *buffer, size_t count, const char *format, va_list args) {
  if (count == 0) return -1;
  // vsnprintf always terminates; the Windows call does not when it cuts, so
  // the character that would have been there is kept from the full text.
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // real formatting.
  va_copy(copy, args);
  int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) return -1;
  if (static_cast<size_t>(needed) < count) return vsnprintf(buffer, count, format, args);
  // An exact fit leaves no room for the terminator: "abc" with a count of 3 fills the buffer and
  // answers 3, while "abcd" stores the same three characters and answers -1.
  if (static_cast<size_t>(needed) == count) {
    char *full = static_cast<char *>(malloc(count + 1));
    if (full == nullptr) return -1;
    vsnprintf(full, count + 1, format, args);
    memcpy(buffer, full, count);
    free(full);
    return needed;
  }
  char *full = static_cast<char *>(malloc(static_cast<size_t>(needed) + 1));
  if (full == nullptr) return -1;
  vsnprintf(full, static_cast<size_t>(needed) + 1, format, args);
  memcpy(buffer, full, count);
  free(full);
  return -1;
}

int vsprintf_s(char *buffer, size_t size, const char *format, va_list args) {
  if (buffer == nullptr || size == 0 || format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int written = vsnprintf(buffer, size, format, args);
  // vsnprintf answers the length the full text needs, so a value equal to size already means the
  // last character was lost to the terminator.
  if (written < 0 || static_cast<size_t>(written) >= size) {
    buffer[0] = '\0';
    errno = ERANGE;
    return -1;
  }
  return written;
}

int sprintf_s(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int written = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return written;
}

errno_t strcpy_s(char *dest, size_t size, const char *src) {
  if (dest == nullptr || size == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return EINVAL;
  }
  size_t length = strlen(src);
  if (length + 1 > size) {
    dest[0] = '\0';
    return ERANGE;
  }
  memcpy(dest, src, length + 1);
  return 0;
}

errno_t strncpy_s(char *dest, size_t size, const char *src, size_t count) {
  if (dest == nullptr || size == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return EINVAL;
  }
  // With _TRUNCATE the scan stops at the room available; any other count must fit together with
  // the terminator. For "abcdef" and a size of 4, _TRUNCATE stores "abc", but a count of 5 gives
  // ERANGE.
  size_t length = strnlen(src, count == _TRUNCATE ? size - 1 : count);
  if (count == _TRUNCATE && length > size - 1) length = size - 1;
  if (length + 1 > size) {
    dest[0] = '\0';
    return ERANGE;
  }
  memcpy(dest, src, length);
  dest[length] = '\0';
  return 0;
}

int _write(int fd, const void *data, unsigned int count) {
  return static_cast<int>(::write(fd, data, count));
}

int _close(int fd) { return ::close(fd); }

int _isatty(int fd) { return isatty(fd); }

int _fileno(FILE *stream) { return fileno(stream); }
