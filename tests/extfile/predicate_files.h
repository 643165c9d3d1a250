// Files the predicate tests open straight through the system's CreateFileA.
#pragma once

#include <string>

#include "platform/win32.h"

// A new empty file (an old one is replaced), open for reading and writing.
inline HANDLE OpenReadWrite(const std::string &name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
}
