/*
 * Makes a path absolute and resolves its dot parts, giving it back unchanged when the system
 * reports an error.
 */
#include "cli/output_path.h"

#include <filesystem>
#include <system_error>

#include "platform/win32.h"

std::string AbsoluteOutputPath(const std::string &path) {
#ifdef _WIN32
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // A buffer too small answers the size needed, not a failure.
  if (length == 0 || length >= sizeof full) return path;
  return std::string(full, length);
#else
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
#endif
}
