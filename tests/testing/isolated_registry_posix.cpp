#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/testing/isolated_registry.h"

// The POSIX registry keeps each store in the file its variable names: this
// process gets two files of its own in a directory removed at exit.
void UseIsolatedRegistry() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string base = (std::filesystem::temp_directory_path() /
                      ("tavtest-registry-" + std::to_string(getpid())))
                         .string();
  std::filesystem::create_directories(base);
  static const std::string removeAtExit = base;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removeAtExit, ignored);
  });
  setenv("TAVWRITE_USER_REGISTRY", (base + "/user.reg").c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", (base + "/machine.reg").c_str(), 1);
}
