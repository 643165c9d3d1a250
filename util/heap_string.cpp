/*
 * Keeps a narrow string in one zero-filled block of the process heap and builds new text in it by
 * appending, assigning or printf-style formatting. Grow is where blocks are obtained, and the
 * destructor frees the block the object holds. Formatting first walks the format and a copy of the
 * arguments to estimate the room needed, then prints into a separate block that takes the old
 * one's place. Appending and assigning accept text that lies inside the string's own block.
 */
#include "util/heap_string.h"

#include <cstdarg>
#include <cstring>

CHeapString::CHeapString() : text(nullptr), capacity(0), length(0) {}

CHeapString::CHeapString(const char *value) : CHeapString() { Append(value); }

CHeapString::CHeapString(const CHeapString &other) : CHeapString() { Append(other.text); }

CHeapString &CHeapString::operator=(const CHeapString &other) {
  if (this != &other) Assign(other.Text());
  return *this;
}

CHeapString::~CHeapString() {
  if (text != nullptr) HeapFree(GetProcessHeap(), 0, text);
}

HRESULT CHeapString::Grow(uint64_t n) {
  if (capacity >= n) return S_OK;
  // Capacity moves in steps of 64 bytes: 64 stays 64, 65 becomes 128. For n near the 64-bit limit
  // the addition wraps, which the test for rounded < n catches.
  uint64_t rounded = (n + 63) / 64 * 64;
  uint64_t newCapacity = rounded < 64 ? 64 : rounded;
  if (rounded < n || newCapacity > SIZE_MAX) return E_OUTOFMEMORY;
  void *block = text == nullptr
                    ? HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(newCapacity))
                    : HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, text,
                                  static_cast<SIZE_T>(newCapacity));
  // HeapReAlloc leaves the old block valid when it fails, so text and capacity change only after
  // this test and the string keeps its contents.
  if (block == nullptr) return E_OUTOFMEMORY;
  text = static_cast<char *>(block);
  capacity = newCapacity;
  return S_OK;
}

HRESULT CHeapString::Append(const char *more) {
  if (more == nullptr || more[0] == '\0') return S_OK;
  // The appended text may be part of this string's own block.
  size_t moreLength = strlen(more);
  // Growing may move the block, which would leave a pointer into it dangling. The offset survives
  // the move: for "abc" appended from its second character, offset 1 gives "abcbc".
  ptrdiff_t selfOffset = -1;
  if (text != nullptr && more >= text && more < text + capacity) selfOffset = more - text;
  // The extra 1 is the terminator: length 60 plus 3 new characters needs exactly 64 bytes, while 4
  // new ones need 65 and so a 128-byte block.
  HRESULT status = Grow(length + 1 + moreLength);
  if (FAILED(status)) return status;
  const char *source = selfOffset >= 0 ? text + selfOffset : more;
  memmove(text + length, source, moreLength);
  text[length + moreLength] = '\0';
  length = strlen(text);
  return S_OK;
}

void CHeapString::Clear() {
  // The block is kept, so a later Append that fits needs no allocation.
  if (text != nullptr) memset(text, 0, static_cast<size_t>(capacity));
  length = 0;
}

HRESULT CHeapString::Assign(const char *value) {
  // Clear zeroes the whole block, so a value lying in it must be copied out first. A null value
  // ends up as an empty string, since Append accepts null.
  if (value != nullptr && text != nullptr && value >= text && value < text + capacity) {
    CHeapString copy(value);  // assigning a part of itself
    Clear();
    return Append(copy.Text());
  }
  Clear();
  return Append(value);
}

int CHeapString::Compare(const char *other) const {
  // Null and empty count as equal, and an empty string sorts before other text. The final
  // comparison ignores case, so "ABC" equals "abc".
  if (text == nullptr || length == 0) return (other == nullptr || other[0] == '\0') ? 0 : -1;
  if (other == nullptr) return 1;
  return _stricmp(text, other);
}

HRESULT CHeapString::Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT status = FormatV(format, args);
  va_end(args);
  return status;
}

HRESULT CHeapString::FormatV(const char *format, va_list args) {
  if (format == nullptr) return E_POINTER;
  va_list estimateArgs;
  // Reading a va_list uses it up, so the estimate gets a copy and _vsnprintf still starts at the
  // first argument.
  va_copy(estimateArgs, args);
  uint64_t estimate = EstimateFormattedLength(format, estimateArgs);
  va_end(estimateArgs);
  // An argument may point into this string's block, so the text is formatted
  // into a block of its own, which then replaces the old one.
  CHeapString formatted;
  // The 32 spare bytes include room for the terminator. Capacity never shrinks: with capacity 64,
  // an estimate of 10 asks for 64, and one of 50 asks for 82, rounded to 128.
  HRESULT status = formatted.Grow(capacity > estimate + 32 ? capacity : estimate + 32);
  if (FAILED(status)) return status;
  _vsnprintf(formatted.text, static_cast<size_t>(formatted.capacity), format, args);
  // _vsnprintf writes no terminator when the text fills the buffer, so the last byte is set before
  // the length is measured.
  formatted.text[formatted.capacity - 1] = '\0';
  formatted.length = strnlen(formatted.text, static_cast<size_t>(formatted.capacity));
  char *oldText = text;
  text = formatted.text;
  capacity = formatted.capacity;
  length = formatted.length;
  // The old block goes to the local object, whose destructor frees it on return, after the
  // arguments that may point into it have been read.
  formatted.text = oldText;
  return S_OK;
}

void CHeapString::SplitPath(CHeapString &drive, CHeapString &directory, CHeapString &name,
                            CHeapString &extension) const {
  // An empty string leaves the four outputs as they were. Otherwise "C:\dir\a.txt" gives "C:",
  // "\dir\", "a" and ".txt".
  if (length == 0) return;
  char driveText[_MAX_DRIVE] = {};
  char directoryText[_MAX_DIR] = {};
  char nameText[_MAX_FNAME] = {};
  char extensionText[_MAX_EXT] = {};
  _splitpath_s(text, driveText, sizeof driveText, directoryText, sizeof directoryText, nameText,
               sizeof nameText, extensionText, sizeof extensionText);
  drive.Assign(driveText);
  directory.Assign(directoryText);
  name.Assign(nameText);
  extension.Assign(extensionText);
}

namespace {

// Reads a decimal number from the format; an asterisk takes an int argument.
uint64_t ReadCount(const char *&cursor, va_list *args) {
  if (*cursor == '*') {
    ++cursor;
    int value = va_arg(*args, int);
    // A negative width means left alignment with its magnitude, so -8 counts as 8. Widening before
    // the negation keeps the smallest int in range.
    return value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  }
  uint64_t value = 0;
  while (*cursor >= '0' && *cursor <= '9') value = value * 10 + static_cast<uint64_t>(*cursor++ - '0');
  return value;
}

// One conversion of a format, as far as its length depends on it.
struct Specification {
  uint64_t width = 0;
  // Tells "%.s", whose precision is 0, from "%s", which has no limit.
  bool hasPrecision = false;
  uint64_t precision = 0;
  bool wide = false;      // l or w: a long number, a wide character or text
  bool longLong = false;  // ll, I64, or I on a 64-bit target
  char conversion = '\0';
};

// Length modifiers, the Windows ones included.
void ReadLengthModifiers(const char *&cursor, Specification &spec) {
  for (;;) {
    if (*cursor == 'h' || *cursor == 'j' || *cursor == 'z' || *cursor == 't' || *cursor == 'L') {
      ++cursor;
    } else if (*cursor == 'l') {
      if (cursor[1] == 'l') {
        spec.longLong = true;
        ++cursor;
      } else {
        spec.wide = true;
      }
      ++cursor;
    } else if (cursor[0] == 'I' && cursor[1] == '6' && cursor[2] == '4') {
      spec.longLong = true;
      cursor += 3;
    } else if (cursor[0] == 'I' && cursor[1] == '3' && cursor[2] == '2') {
      cursor += 3;
    } else if (*cursor == 'I') {
      spec.longLong = sizeof(void *) == 8;
      ++cursor;
    } else if (*cursor == 'w') {
      spec.wide = true;
      ++cursor;
    } else {
      return;
    }
  }
}

// Reads a conversion from behind its '%' up to its conversion character
// (left under the cursor), taking the arguments of '*' counts.
Specification ReadSpecification(const char *&cursor, va_list *args) {
  Specification spec;
  while (*cursor == '-' || *cursor == '+' || *cursor == ' ' || *cursor == '#' || *cursor == '0') ++cursor;
  spec.width = ReadCount(cursor, args);
  if (*cursor == '.') {
    ++cursor;
    spec.hasPrecision = true;
    spec.precision = ReadCount(cursor, args);
  }
  ReadLengthModifiers(cursor, spec);
  spec.conversion = *cursor;
  return spec;
}

// The length of a text argument (%s, %S, %ls, %ws).
uint64_t TextArgumentLength(const Specification &spec, va_list *args) {
  uint64_t argumentLength = 0;
  // %S and %ls take a wide pointer, %s a narrow one.
  if ((spec.conversion == 'S') != spec.wide) {
    const WCHAR *value = va_arg(*args, const WCHAR *);
    if (value == nullptr) {
      // The run-time library prints a null text as "(null)", six characters.
      argumentLength = 6;
    } else {
      // A wide character may take up to three narrow bytes.
      while (value[argumentLength] != 0 && (!spec.hasPrecision || argumentLength < spec.precision)) ++argumentLength;
      argumentLength *= 3;
    }
  } else {
    const char *value = va_arg(*args, const char *);
    argumentLength = value == nullptr ? 6 : strlen(value);
  }
  // Wide text was already limited while counting characters. Limiting it again would lose the byte
  // allowance: "%.2S" needs up to 6 bytes, not 2.
  if (spec.hasPrecision && argumentLength > spec.precision && spec.conversion != 'S' && !spec.wide) {
    argumentLength = spec.precision;
  }
  return argumentLength;
}

// Takes the conversion's argument and answers the least room its text may
// need; false for %n, which writes no text.
bool TakeArgument(const Specification &spec, va_list *args, uint64_t &least) {
  switch (spec.conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
      if (spec.longLong) {
        (void)va_arg(*args, long long);
      } else if (spec.wide) {
        (void)va_arg(*args, long);
      } else {
        (void)va_arg(*args, int);
      }
      // A 64-bit number in octal has at most 22 digits, so 32 leaves room for sign and prefix.
      // Longer widths and precisions are handled by the caller.
      least = 32;
      return true;
    case 'p':
      (void)va_arg(*args, void *);
      least = 32;
      return true;
    case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      (void)va_arg(*args, double);
      least = 128;
      return true;
    case 'f': case 'F':
      (void)va_arg(*args, double);
      // The largest double has 309 digits before the point. With sign, point and the six default
      // decimals that makes 317.
      least = 318 + spec.precision;
      return true;
    case 'c': case 'C':
      (void)va_arg(*args, int);
      least = 2;
      return true;
    case 's': case 'S':
      least = TextArgumentLength(spec, args);
      return true;
    case 'n':
      (void)va_arg(*args, int *);
      return false;
    default:
      least = 1;
      return true;
  }
}

}  // namespace

uint64_t EstimateFormattedLength(const char *format, va_list arguments) {
  va_list args;
  va_copy(args, arguments);
  uint64_t total = 0;
  for (const char *cursor = format; *cursor != '\0';) {
    if (*cursor != '%' || cursor[1] == '%') {
      // A plain character, or "%%" for one.
      cursor += *cursor == '%' ? 2 : 1;
      ++total;
      continue;
    }
    ++cursor;
    Specification spec = ReadSpecification(cursor, &args);
    // A format that ends inside a conversion stops here, before the cursor could step past the
    // terminator.
    if (spec.conversion == '\0') break;
    ++cursor;
    uint64_t least = 0;
    if (!TakeArgument(spec, &args, least)) continue;
    uint64_t count = least;
    if (spec.width > count) count = spec.width;
    if (spec.hasPrecision && spec.precision > count) count = spec.precision;
    // For "%5d: %s" with "abc" the total is 32 + 2 + 3 = 37.
    total += count;
  }
  va_end(args);
  return total;
}
