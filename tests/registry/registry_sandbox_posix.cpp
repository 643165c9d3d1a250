/*
 * Points the POSIX registry at a private pair of files by changing two environment variables. The
 * constructor picks the paths in a temporary directory, saves the old variables and sets the new
 * ones; the destructor puts the old ones back before the directory member is destroyed.
 */
#include <cstdlib>
#include <string>

#include "tests/registry/registry_sandbox.h"
#include "tests/testing/temp_dir.h"

// Two store files in a directory of the sandbox, named by the registry's
// variables; their previous values come back afterwards.
struct RegistrySandbox::Place {
  TempDir dir;
  std::string userFile;
  std::string machineFile;
  std::string oldUser;
  std::string oldMachine;
  // Tells a variable that was unset from one that was set to empty text.
  bool hadUser = false;
  bool hadMachine = false;
};

namespace {

void Restore(const char *variable, bool had, const std::string &value) {
  if (had) {
    setenv(variable, value.c_str(), 1);
  } else {
    unsetenv(variable);
  }
}

}  // namespace

RegistrySandbox::RegistrySandbox() : place(std::make_unique<Place>()) {
  place->userFile = place->dir.File("user.reg");
  place->machineFile = place->dir.File("machine.reg");
  // The text is copied before the setenv calls below, which may invalidate the pointer from
  // getenv.
  const char *value = getenv("TAVWRITE_USER_REGISTRY");
  place->hadUser = value != nullptr;
  if (place->hadUser) place->oldUser = value;
  value = getenv("TAVWRITE_MACHINE_REGISTRY");
  place->hadMachine = value != nullptr;
  if (place->hadMachine) place->oldMachine = value;
  setenv("TAVWRITE_USER_REGISTRY", place->userFile.c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", place->machineFile.c_str(), 1);
  ready = true;
}

RegistrySandbox::~RegistrySandbox() {
  Restore("TAVWRITE_USER_REGISTRY", place->hadUser, place->oldUser);
  Restore("TAVWRITE_MACHINE_REGISTRY", place->hadMachine, place->oldMachine);
}

const std::string &RegistrySandbox::UserFile() const { return place->userFile; }
const std::string &RegistrySandbox::MachineFile() const { return place->machineFile; }
const std::string &RegistrySandbox::Directory() const { return place->dir.Path(); }
