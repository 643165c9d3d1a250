/*
 * Redirects the two predefined roots of this process to keys made under the real per-user hive.
 * Creation, override, reset and deletion have to follow one another in that order, because the
 * override changes where HKEY_CURRENT_USER leads.
 */
#include <process.h>

#include <string>

#include "tests/registry/registry_sandbox.h"

// Two keys under HKEY_CURRENT_USER\Software\Vantrel\Test-<pid>-<n> in
// place of the per-user and machine-wide keys of this process.
struct RegistrySandbox::Place {
  std::string base;
  HKEY user = nullptr;
  HKEY machine = nullptr;
};

RegistrySandbox::RegistrySandbox() : place(std::make_unique<Place>()) {
  static int counter = 0;
  place->base = "Software\\Vantrel\\Test-" + std::to_string(_getpid()) + "-" + std::to_string(++counter);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (place->base + "\\User").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &place->user, nullptr) != ERROR_SUCCESS ||
      RegCreateKeyExA(HKEY_CURRENT_USER, (place->base + "\\Machine").c_str(), 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &place->machine, nullptr) != ERROR_SUCCESS) {
    // ready stays false; the destructor still closes and deletes whatever was made.
    return;
  }
  ready = RegOverridePredefKey(HKEY_CURRENT_USER, place->user) == ERROR_SUCCESS &&
          RegOverridePredefKey(HKEY_LOCAL_MACHINE, place->machine) == ERROR_SUCCESS;
}

RegistrySandbox::~RegistrySandbox() {
  // Reset first: otherwise the delete below would look for base inside the sandbox.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (place->user != nullptr) RegCloseKey(place->user);
  if (place->machine != nullptr) RegCloseKey(place->machine);
  RegDeleteTreeA(HKEY_CURRENT_USER, place->base.c_str());
}
