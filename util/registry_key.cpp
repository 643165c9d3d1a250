/*
 * Opens a registry key in the constructor and serves typed reads and a text write from it until
 * the destructor closes the handles. RootForVersion picks the root, and OpenKey then sets key,
 * fallback and open, which the later reads and writes depend on. Reads go through QueryValue,
 * which tries key and then fallback, and the typed readers check what comes back. WriteInt64 uses
 * key alone. When OpenKey has to create a user's key, CopyTree can fill it from the machine-wide
 * one.
 */
#include "util/registry_key.h"

#include <cstring>

#include "platform/win32_result.h"
#include "util/system_queries.h"

namespace {

constexpr DWORD kNameBufferLength = 260;
constexpr DWORD kDataBufferSize = 260;
// Created keys get this mask instead of the caller's, because CopyTree writes into them and later
// reads use the same handle.
constexpr REGSAM kCreateAccess = KEY_READ | KEY_WRITE;

}  // namespace

// A null root makes OpenKey stop before it touches the registry. A new version code needs a case
// here, or it falls to the default.
HKEY CUtilRegistryKey::RootForVersion(int32_t versionCode) {
  switch (versionCode) {
    case kOsWindows95:
    case kOsWindows98:
    case kOsWindowsMe:
      return HKEY_LOCAL_MACHINE;
    case kOsWindowsNT4:
    case kOsWindows2000:
    case kOsWindowsXP:
    case kOsWindows52Workstation:
    case kOsWindowsServer2003:
    case kOsWindowsVista:
    case kOsWindowsVistaWow64:
    case kOsWindows7:
    case kOsWindows7Wow64:
    case kOsLater:
    case kOsLaterWow64:
      return HKEY_CURRENT_USER;
    default:
      return nullptr;
  }
}

CUtilRegistryKey::CUtilRegistryKey(const char *keyPath, REGSAM accessMask)
    : CUtilRegistryKey(keyPath, accessMask, GetOsVersionCode()) {}

CUtilRegistryKey::CUtilRegistryKey(const char *keyPath, REGSAM accessMask, int32_t versionCode)
    : open(false),
      writable(accessMask != KEY_QUERY_VALUE && accessMask != KEY_READ),
      root(RootForVersion(versionCode)),
      key(nullptr),
      fallback(nullptr),
      access(accessMask),
      path{} {
  // OpenKey reads root, access and writable, so it must run after the initializers.
  OpenKey(keyPath);
}

CUtilRegistryKey::~CUtilRegistryKey() {
  // Only handles opened by this object are closed; root is a predefined handle.
  if (key != nullptr) RegCloseKey(key);
  if (fallback != nullptr) RegCloseKey(fallback);
}

LSTATUS CUtilRegistryKey::CreateKey(HKEY parent, const char *subKey, HKEY *result) {
  char emptyClass[1] = {'\0'};
  // An existing key is opened rather than replaced, and missing parent keys are created on the
  // way.
  return RegCreateKeyExA(parent, subKey, 0, emptyClass, REG_OPTION_NON_VOLATILE, kCreateAccess,
                         nullptr, result, nullptr);
}

void CUtilRegistryKey::OpenKey(const char *keyPath) {
  // A longer path would open a shorter one, which may be another key.
  if (keyPath == nullptr || std::strlen(keyPath) >= sizeof path) return;
  std::memcpy(path, keyPath, std::strlen(keyPath) + 1);
  // The path is stored before this test, so Path() answers even when no key is opened.
  if (root == nullptr) return;

  if (root == HKEY_LOCAL_MACHINE) {
    if (RegOpenKeyExA(root, path, 0, access, &key) != ERROR_SUCCESS) {
      key = nullptr;
      if (writable && CreateKey(root, path, &key) != ERROR_SUCCESS) key = nullptr;
    }
    open = key != nullptr;
    return;
  }

  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, &key) != ERROR_SUCCESS) {
    key = nullptr;
    HKEY machine = nullptr;
    // CopyTree enumerates values and subkeys, which needs KEY_READ; the lasting fallback handle
    // below asks only for KEY_QUERY_VALUE.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &machine) == ERROR_SUCCESS) {
      // First use by this user: start from a copy of the machine-wide key.
      if (writable) {
        if (CreateKey(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS) {
          // A value of this key that did not get copied can still be read through the fallback.
          CopyTree(key, machine);
        } else {
          key = nullptr;
        }
      }
      RegCloseKey(machine);
    } else if (writable && CreateKey(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) {
      key = nullptr;
    }
  }
  open = key != nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &fallback) == ERROR_SUCCESS) {
    open = true;
  } else {
    fallback = nullptr;
  }
}

bool CUtilRegistryKey::QueryValue(const char *name, DWORD *type, BYTE *data, DWORD *size) {
  if (!open) return false;
  // The first query overwrites *size even when it fails. A 300-byte value met with a 260-byte
  // buffer sets it to 300, and without the reset the second query would be told the buffer holds
  // 300 bytes.
  DWORD capacity = *size;
  if (key != nullptr && RegQueryValueExA(key, name, nullptr, type, data, size) == ERROR_SUCCESS) {
    return true;
  }
  if (root != HKEY_CURRENT_USER || fallback == nullptr) return false;
  *size = capacity;
  return RegQueryValueExA(fallback, name, nullptr, type, data, size) == ERROR_SUCCESS;
}

HRESULT CUtilRegistryKey::ReadDword(const char *name, DWORD &value, DWORD defaultValue) {
  DWORD type = REG_NONE;
  BYTE data[4] = {};
  DWORD size = sizeof data;
  // The type is checked after QueryValue has chosen a source, so a value of another type in the
  // user's key yields the default, not the machine-wide value.
  if (QueryValue(name, &type, data, &size) && type == REG_DWORD && size == sizeof data) {
    std::memcpy(&value, data, sizeof value);
    return S_OK;
  }
  value = defaultValue;
  return E_FAIL;
}

HRESULT CUtilRegistryKey::ReadDword(const char *name, int32_t &value, int32_t defaultValue) {
  DWORD raw = 0;
  // The default passes through DWORD and back with its bits unchanged: -1 becomes 0xFFFFFFFF and
  // then -1 again.
  HRESULT result = ReadDword(name, raw, static_cast<DWORD>(defaultValue));
  value = static_cast<int32_t>(raw);
  return result;
}

HRESULT CUtilRegistryKey::ReadInt64(const char *name, int64_t &value, int64_t defaultValue) {
  DWORD type = REG_NONE;
  // One byte more than the query may fill, so the text always ends.
  char text[kDataBufferSize + 1] = {};
  DWORD size = kDataBufferSize;
  if (QueryValue(name, &type, reinterpret_cast<BYTE *>(text), &size) && type == REG_SZ) {
    // Registry text may be stored without its zero. "42" stored as 2 bytes gets its end at
    // text[2]; a full 260 bytes use the extra element.
    text[size < kDataBufferSize ? size : kDataBufferSize] = '\0';
    value = _atoi64(text);
    return S_OK;
  }
  value = defaultValue;
  return E_FAIL;
}

HRESULT CUtilRegistryKey::WriteInt64(const char *name, int64_t value) {
  if (key == nullptr) return E_FAIL;
  // The longest result, -9223372036854775808, takes 20 characters and a zero.
  char text[32];
  _i64toa(value, text, 10);
  LSTATUS result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                                  static_cast<DWORD>(std::strlen(text) + 1));
  return HResultFromWin32(static_cast<DWORD>(result));
}

HRESULT CUtilRegistryKey::CopyTree(HKEY destination, HKEY source) {
  for (DWORD index = 0;; ++index) {
    char name[kNameBufferLength];
    // Each enumeration call replaces the lengths with the actual ones, so both are reset on every
    // pass.
    DWORD nameLength = kNameBufferLength;
    BYTE data[kDataBufferSize];
    DWORD size = kDataBufferSize;
    DWORD type = REG_NONE;
    LSTATUS result =
        RegEnumValueA(source, index, name, &nameLength, nullptr, &type, data, &size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) return E_FAIL;
    RegSetValueExA(destination, name, 0, type, data, size);
  }
  for (DWORD index = 0;; ++index) {
    char name[kNameBufferLength];
    DWORD nameLength = kNameBufferLength;
    LSTATUS result =
        RegEnumKeyExA(source, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return S_OK;
    if (result != ERROR_SUCCESS) return E_FAIL;
    HKEY sourceSubkey = nullptr;
    if (RegOpenKeyExA(source, name, 0, KEY_READ, &sourceSubkey) != ERROR_SUCCESS) continue;
    if (writable) {
      HKEY destinationSubkey = nullptr;
      if (CreateKey(destination, name, &destinationSubkey) == ERROR_SUCCESS) {
        // The result is dropped, so a failure inside one subkey ends that branch while its
        // siblings are still copied.
        CopyTree(destinationSubkey, sourceSubkey);
        RegCloseKey(destinationSubkey);
      }
    }
    RegCloseKey(sourceSubkey);
  }
}
