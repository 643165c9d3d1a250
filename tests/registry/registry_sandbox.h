// Fresh, empty user and machine registries for one test, removed afterwards.
//
// POSIX: two store files in a temporary directory, named by
// TAVWRITE_USER_REGISTRY and TAVWRITE_MACHINE_REGISTRY (the previous values
// come back afterwards). Windows: two keys under
// HKEY_CURRENT_USER\Software\Vantrel\Test-<pid>-<n>, put in place of
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE for this process with
// RegOverridePredefKey, then deleted.
#pragma once

#include <memory>
#include <string>

#include "platform/win32.h"

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox &) = delete;
  RegistrySandbox &operator=(const RegistrySandbox &) = delete;

  bool Ready() const { return ready; }

  // The store files and their directory: POSIX only (defined by
  // registry_sandbox_posix.cpp).
  const std::string &UserFile() const;
  const std::string &MachineFile() const;
  const std::string &Directory() const;

 private:
  // What each target puts in place: registry_sandbox_posix.cpp and
  // registry_sandbox_windows.cpp.
  struct Place;
  std::unique_ptr<Place> place;
  bool ready = false;
};

// Test helpers over the registry calls. Each opens and closes its own handle.
// Writes a value, making the key; answers the registry's code.
LONG PutValue(HKEY root, const char *path, const char *name, DWORD type, const void *data,
              DWORD size);
LONG PutText(HKEY root, const char *path, const char *name, const char *text);
LONG PutDword(HKEY root, const char *path, const char *name, DWORD value);
// Reads a value's type and bytes; answers the registry's code.
LONG GetValue(HKEY root, const char *path, const char *name, DWORD *type, std::string *bytes);
bool KeyExists(HKEY root, const char *path);
