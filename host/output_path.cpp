#include "host/output_path.h"

#include "platform/win32.h"

std::string AbsoluteOutputPath(const std::string &path) {
  char full[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return path;
  return std::string(full, length);
}
