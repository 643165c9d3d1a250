#include <windows.h>

#include <cstdlib>
#include <string>

#include "tests/testing/isolated_registry.h"

// One Wine prefix serves every test program of a run, several at once: this
// process's per-user and machine-wide keys are mapped to keys of its own,
// removed at exit.
void UseIsolatedRegistry() {
  static bool done = false;
  if (done) return;
  done = true;
  static const std::string base = "Software\\TavwriteTests\\" + std::to_string(GetCurrentProcessId());
  HKEY user = nullptr;
  HKEY machine = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &user, nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\Machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &machine, nullptr) != ERROR_SUCCESS) {
    std::abort();  // tests must not fall back to the shared settings
  }
  if (RegOverridePredefKey(HKEY_CURRENT_USER, user) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) != ERROR_SUCCESS) {
    std::abort();
  }
  RegCloseKey(user);
  RegCloseKey(machine);
  atexit([] {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, base.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, base.c_str());
  });
}
