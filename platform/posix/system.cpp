/*
 * Answers version and module queries and converts text between UTF-8 and UTF-16. Module handles
 * are plain addresses: that of a static variable stands for "kernel32", and a loaded object is
 * known by its base address, which dladdr can turn back into a file name. Both conversions run in
 * two steps, first decoding the input to code points and then encoding those into a local string,
 * so the needed size is known before the caller's buffer is touched.
 */
#include "platform/posix/system.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/posix/errors.h"
#include "platform/posix/files.h"

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  // The caller must set the size field first, as it tells which structure was passed: 148 bytes
  // for the short one, 156 for the extended one.
  if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                          info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
    // The cast relies on both structures having the same fields up to szCSDVersion; the extra ones
    // are written only when the caller's size covers them.
    auto *ex = reinterpret_cast<OSVERSIONINFOEXA *>(info);
    ex->wServicePackMajor = 0;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0;
    ex->wProductType = VER_NT_WORKSTATION;
    ex->wReserved = 0;
  }
  return TRUE;
}

namespace {
int kernel32Module;  // its address is the module handle of "kernel32"
int currentProcess;
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name != nullptr && (strcasecmp(name, "kernel32") == 0 || strcasecmp(name, "kernel32.dll") == 0)) {
    return &kernel32Module;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == &kernel32Module && name != nullptr && strcmp(name, "SetFilePointerEx") == 0) {
    // The result has a generic function type, so the caller must cast it back to
    // SetFilePointerEx's real signature before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&SetFilePointerEx));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

HANDLE GetCurrentProcess() { return &currentProcess; }

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE *module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    *module = GetModuleHandleA(name);
    return *module != nullptr;
  }
  Dl_info info{};
  // Here name is any address inside the wanted object, not text. The base address returned lies in
  // that object too, so GetModuleFileNameA can look it up again.
  if (dladdr(name, &info) == 0 || info.dli_fbase == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = info.dli_fbase;
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
  if (path == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string name;
  Dl_info info{};
  if (module != nullptr && dladdr(module, &info) != 0 && info.dli_fname != nullptr) name = info.dli_fname;
  // The program's own name may come back relative or empty; the link is absolute.
  if (name.empty() || name[0] != '/') {
    char self[4096];
    // readlink adds no terminating zero, so the text is taken by its returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    name.assign(self, static_cast<size_t>(length));
  }
  // The terminator needs room as well: a 10-character path needs size 11. With size 8 the caller
  // gets 7 characters and a zero, and the answer 8, which a complete path never gives because its
  // length stays below size.
  if (name.size() + 1 > size) {
    memcpy(path, name.data(), size - 1);
    path[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(path, name.c_str(), name.size() + 1);
  return static_cast<DWORD>(name.size());
}

BOOL DisableThreadLibraryCalls(HMODULE /*module*/) { return TRUE; }

namespace {

// Code points of a zero-terminated or counted UTF-16 text; unpaired
// surrogates become U+FFFD.
std::u32string DecodeUtf16(LPCWSTR wide, int length) {
  std::u32string points;
  // A negative length means zero-terminated text, and the + 1 makes the zero part of the output.
  // Counted text is converted as it stands, so its result ends in a zero only if the input did.
  size_t count = length < 0 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(length);
  for (size_t i = 0; i < count; ++i) {
    char32_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The extra step of i skips the second half.
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

std::u32string DecodeUtf8(LPCSTR narrow, int length) {
  std::u32string points;
  size_t count = length < 0 ? strlen(narrow) + 1 : static_cast<size_t>(length);
  auto bytes = reinterpret_cast<const unsigned char *>(narrow);
  for (size_t i = 0; i < count;) {
    unsigned char lead = bytes[i];
    // The lead byte's top bits tell how many continuation bytes follow; -1 marks a byte that
    // cannot start a sequence.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // A bad lead byte, or a sequence running past the end, costs one U+FFFD and one byte, which
    // keeps the reads below within count.
    if (extra < 0 || i + extra >= count) {
      points.push_back(extra == 0 ? lead : 0xFFFD);
      ++i;
      continue;
    }
    // The shifted mask strips the length bits from the lead. For E2 82 AC, extra is 2 and the mask
    // 0x0F, leaving 2; the loop then makes 0x82 and finally 0x20AC.
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      point = (point << 6) | (bytes[i + k] & 0x3F);
    }
    if (!valid) {
      points.push_back(0xFFFD);
      // Only the lead is skipped, so the byte that broke the sequence is decoded afresh: C3 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    points.push_back(point);
    i += extra + 1;
  }
  return points;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR narrow,
                        int narrowSize, LPCSTR defaultChar, BOOL *usedDefaultChar) {
  (void)flags;
  (void)defaultChar;
  // Stays FALSE on every path, since no default character is ever put in.
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || wideLength == 0 ||
      narrowSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  for (char32_t point : DecodeUtf16(wide, wideLength)) {
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (point >> 6)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      // Three bits go into the lead and six into each following byte: U+1F600 becomes F0 9F 98 80.
      out.push_back(static_cast<char>(0xF0 | (point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  int needed = static_cast<int>(out.size());
  // Size 0 asks for the needed length, so a caller can call once to measure and again to convert.
  // A buffer that is too small is left unwritten.
  if (narrowSize == 0) return needed;
  if (narrow == nullptr || needed > narrowSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  memcpy(narrow, out.data(), out.size());
  return needed;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowLength, LPWSTR wide,
                        int wideSize) {
  (void)flags;
  if ((codePage != CP_ACP && codePage != CP_UTF8) || narrow == nullptr || narrowLength == 0 ||
      wideSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out;
  for (char32_t point : DecodeUtf8(narrow, narrowLength)) {
    if (point >= 0x10000) {
      // The reverse of the pairing in DecodeUtf16: 0x1F600 leaves 0xF600, whose upper part 0x3D
      // gives D83D and lower ten bits 0x200 give DE00.
      point -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(point));
    }
  }
  int needed = static_cast<int>(out.size());
  if (wideSize == 0) return needed;
  if (wide == nullptr || needed > wideSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // wideSize and the result count UTF-16 units while memcpy counts bytes, hence the
  // multiplication.
  memcpy(wide, out.data(), out.size() * sizeof(char16_t));
  return needed;
}
