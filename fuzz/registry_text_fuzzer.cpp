// Parses arbitrary bytes as a registry store's text. What parses must format
// to a text that parses again to the same store (the same text once more).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/posix/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  posix::RegistryKeyNode root;
  int errorLine = 0;
  if (!posix::ParseRegistryText(text, "HKEY_CURRENT_USER", root, &errorLine)) return 0;
  std::string formatted = posix::FormatRegistryText(root, "HKEY_CURRENT_USER");
  posix::RegistryKeyNode again;
  if (!posix::ParseRegistryText(formatted, "HKEY_CURRENT_USER", again, &errorLine)) std::abort();
  if (posix::FormatRegistryText(again, "HKEY_CURRENT_USER") != formatted) std::abort();
  return 0;
}
