#include "util/system_queries.h"

int32_t GetOsVersionCode() { return kOsLater; }

char *WideToNarrow(const WCHAR *text) {
  if (text == nullptr) return nullptr;
  int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed < 0) needed = 0;
  char *narrow = new char[static_cast<size_t>(needed) + 1]();
  if (needed > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, needed, nullptr, nullptr);
  return narrow;
}

WCHAR *NarrowToWide(const char *text) {
  if (text == nullptr) return nullptr;
  int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed < 0) needed = 0;
  WCHAR *wide = new WCHAR[static_cast<size_t>(needed) + 1]();
  if (needed > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, needed);
  return wide;
}
