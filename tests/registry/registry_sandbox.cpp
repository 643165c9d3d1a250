/*
 * Reads and writes single registry values for the tests by plain registry calls, so that results
 * can be checked apart from the key class. Writes all go through PutValue, which creates a missing
 * key, while reads and the existence check only open one. No handle outlives the helper that
 * opened it.
 */
#include "tests/registry/registry_sandbox.h"

#include <cstring>
#include <vector>

LONG PutValue(HKEY root, const char *path, const char *name, DWORD type, const void *data,
              DWORD size) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                                nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
  RegCloseKey(key);
  return result;
}

LONG PutText(HKEY root, const char *path, const char *name, const char *text) {
  return PutValue(root, path, name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1));
}

LONG PutDword(HKEY root, const char *path, const char *name, DWORD value) {
  return PutValue(root, path, name, REG_DWORD, &value, sizeof value);
}

LONG GetValue(HKEY root, const char *path, const char *name, DWORD *type, std::string *bytes) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
  if (result != ERROR_SUCCESS) return result;
  DWORD size = 0;
  result = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    // The spare byte keeps the buffer from being empty: for a value of size 0, data() could
    // otherwise be null, which asks for the size only.
    std::vector<BYTE> data(size + 1);
    result = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
    bytes->assign(reinterpret_cast<const char *>(data.data()), size);
  }
  RegCloseKey(key);
  return result;
}

bool KeyExists(HKEY root, const char *path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
