#include "tests/registry/registry_sandbox.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

RegistrySandbox::RegistrySandbox() {
#ifdef _WIN32
  static int counter = 0;
  base = "Software\\Vantrel\\Test-" + std::to_string(_getpid()) + "-" + std::to_string(++counter);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &user, nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\Machine").c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &machine, nullptr) != ERROR_SUCCESS) {
    return;
  }
  ready = RegOverridePredefKey(HKEY_CURRENT_USER, user) == ERROR_SUCCESS &&
          RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) == ERROR_SUCCESS;
#else
  userFile = dir.File("user.reg");
  machineFile = dir.File("machine.reg");
  const char *value = getenv("TAVWRITE_USER_REGISTRY");
  hadUser = value != nullptr;
  if (hadUser) oldUser = value;
  value = getenv("TAVWRITE_MACHINE_REGISTRY");
  hadMachine = value != nullptr;
  if (hadMachine) oldMachine = value;
  setenv("TAVWRITE_USER_REGISTRY", userFile.c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", machineFile.c_str(), 1);
  ready = true;
#endif
}

RegistrySandbox::~RegistrySandbox() {
#ifdef _WIN32
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (user != nullptr) RegCloseKey(user);
  if (machine != nullptr) RegCloseKey(machine);
  RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str());
#else
  if (hadUser) {
    setenv("TAVWRITE_USER_REGISTRY", oldUser.c_str(), 1);
  } else {
    unsetenv("TAVWRITE_USER_REGISTRY");
  }
  if (hadMachine) {
    setenv("TAVWRITE_MACHINE_REGISTRY", oldMachine.c_str(), 1);
  } else {
    unsetenv("TAVWRITE_MACHINE_REGISTRY");
  }
#endif
}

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
