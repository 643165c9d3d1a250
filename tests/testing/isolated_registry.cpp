/*
 * Names two registry files in a per-process temporary directory through environment variables; on
 * Windows it does nothing.
 */
#include "tests/testing/isolated_registry.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

void UseIsolatedRegistry() {
#ifndef _WIN32
  static bool done = false;
  if (done) return;
  done = true;
  std::string base = (std::filesystem::temp_directory_path() /
                      ("tavtest-registry-" + std::to_string(getpid())))
                         .string();
  std::filesystem::create_directories(base);
  // Static, because the exit handler can capture nothing and runs after this function has
  // returned.
  static const std::string removeAtExit = base;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removeAtExit, ignored);
  });
  setenv("TAVWRITE_USER_REGISTRY", (base + "/user.reg").c_str(), 1);
  setenv("TAVWRITE_MACHINE_REGISTRY", (base + "/machine.reg").c_str(), 1);
#endif
}
