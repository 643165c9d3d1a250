// One registry key, opened by path, with per-user settings over machine-wide
// defaults.
//
// Where the key lives depends on the operating system:
//   - Windows 95, 98, Me: HKEY_LOCAL_MACHINE\path, no fallback;
//   - the NT family (NT 4.0 and later): HKEY_CURRENT_USER\path. The
//     machine-wide HKEY_LOCAL_MACHINE\path is opened beside it as a read-only
//     fallback, and the first time a writable object creates the user's key
//     it is filled with a copy of the machine-wide key's values and subkeys;
//   - unknown systems, Win32s, NT 3.x: nowhere; every read gives its default
//     and every write fails.
//
// The key is opened by the constructor and kept until the destructor. A key
// that cannot be opened, and a value that is missing or of another type or
// size, read as the caller's default with E_FAIL. With only the fallback open,
// reads find the machine-wide values and writes fail. Nothing throws.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CUtilRegistryKey {
 public:
  // Opens `path` below the root chosen by the running system's version.
  // An access mask other than KEY_QUERY_VALUE and KEY_READ may create the
  // key. A path longer than 259 characters is not opened.
  CUtilRegistryKey(const char *path, REGSAM access);
  // The same for the given version code (util/system_queries.h).
  CUtilRegistryKey(const char *path, REGSAM access, int32_t versionCode);
  virtual ~CUtilRegistryKey();
  CUtilRegistryKey(const CUtilRegistryKey &) = delete;
  CUtilRegistryKey &operator=(const CUtilRegistryKey &) = delete;

  // S_OK with a REG_DWORD of 4 bytes from the key, else from the fallback;
  // otherwise E_FAIL with value = defaultValue. Signed values read the same.
  HRESULT ReadDword(const char *name, DWORD &value, DWORD defaultValue);
  HRESULT ReadDword(const char *name, int32_t &value, int32_t defaultValue);

  // S_OK with the decimal number at the start of a REG_SZ text (leading
  // blanks and a sign allowed, anything after the digits ignored), from the
  // key, else from the fallback; otherwise E_FAIL with value = defaultValue.
  // Texts longer than 260 bytes do not read.
  HRESULT ReadInt64(const char *name, int64_t &value, int64_t defaultValue);

  // Writes the decimal text of value as REG_SZ with its terminating zero.
  // S_OK, the registry's error as an HRESULT (0x8007xxxx), or E_FAIL when
  // the key itself is not open.
  HRESULT WriteInt64(const char *name, int64_t value);

  // Copies the values and, recursively, the subkeys of `source` into
  // `destination`. Names and data must fit 260 characters and bytes: the
  // first that does not ends the copy with E_FAIL, keeping what was copied.
  // A failed write of one value is passed over; subkeys that cannot be
  // copied are passed over.
  HRESULT CopyTree(HKEY destination, HKEY source);

  // The root for a version code: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, or
  // null for the systems where no key is opened.
  static HKEY RootForVersion(int32_t versionCode);

  // At least one of the key and the fallback is open.
  bool IsOpen() const { return open; }
  // The key itself is open (writes can succeed).
  bool HasKey() const { return key != nullptr; }
  bool HasFallback() const { return fallback != nullptr; }
  bool IsWritable() const { return writable; }
  HKEY Root() const { return root; }
  const char *Path() const { return path; }

 private:
  void OpenKey(const char *keyPath);
  // Queries `name` in the key, then the fallback, into `data` of `size`
  // bytes; *size becomes the bytes returned.
  bool QueryValue(const char *name, DWORD *type, BYTE *data, DWORD *size);
  LSTATUS CreateKey(HKEY parent, const char *subKey, HKEY *result);

  bool open;
  bool writable;
  HKEY root;
  HKEY key;
  HKEY fallback;
  REGSAM access;
  char path[MAX_PATH];
};
