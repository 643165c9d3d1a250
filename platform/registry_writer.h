// Writing registry keys for a module's registration: a key opened for
// writing and closed on scope exit, its values, and the removal of a tree
// below HKEY_CLASSES_ROOT. Every answer is an HRESULT (HRESULT_FROM_WIN32 of
// the registry's error).
#pragma once

#include <string>

#include "platform/win32.h"
#include "platform/win32_result.h"

class CRegistryKeyWriter {
 public:
  CRegistryKeyWriter() = default;
  ~CRegistryKeyWriter() {
    if (key != nullptr) RegCloseKey(key);
  }
  CRegistryKeyWriter(const CRegistryKeyWriter &) = delete;
  CRegistryKeyWriter &operator=(const CRegistryKeyWriter &) = delete;

  // Creates or opens `path` below `parent`.
  HRESULT Create(HKEY parent, const std::string &path) {
    return HResultFromWin32(static_cast<DWORD>(RegCreateKeyExA(
        parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr)));
  }
  // A REG_SZ value; a null name is the key's default value.
  HRESULT SetText(const char *name, const std::string &value) {
    return HResultFromWin32(static_cast<DWORD>(
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1))));
  }
  HRESULT SetNumber(const char *name, DWORD value) {
    return HResultFromWin32(static_cast<DWORD>(RegSetValueExA(
        key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value)));
  }
  HKEY Handle() const { return key; }

 private:
  HKEY key = nullptr;
};

// Removes `path` below HKEY_CLASSES_ROOT with its subkeys; a missing key is
// already removed.
inline HRESULT DeleteClassesTree(const std::string &path) {
  LONG status = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return S_OK;
  return HResultFromWin32(static_cast<DWORD>(status));
}
