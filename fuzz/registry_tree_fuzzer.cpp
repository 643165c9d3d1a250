// A registry store's file from arbitrary bytes, in any of its forms. What
// decodes and parses must answer every key the same whether the whole store
// or only that key was loaded (the index's partial load), and the store's
// text must come back from each form it may be written in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/registry_encoding.h"
#include "platform/posix/registry_index.h"
#include "platform/posix/registry_text.h"

namespace {

const char kRoot[] = "HKEY_CURRENT_USER";

// The paths of the first keys of the tree, depth first (at most `most`).
std::vector<std::vector<std::string>> KeyPaths(const posix::RegistryKeyNode &root, size_t most) {
  std::vector<std::vector<std::string>> paths{{}};
  std::vector<std::pair<const posix::RegistryKeyNode *, std::vector<std::string>>> pending{{&root, {}}};
  while (!pending.empty() && paths.size() < most) {
    auto [key, path] = std::move(pending.back());
    pending.pop_back();
    for (size_t i = 0; i < key->SubkeyCount() && paths.size() < most; ++i) {
      std::vector<std::string> below = path;
      below.push_back(key->Subkey(i).Name());
      paths.push_back(below);
      pending.push_back({&key->Subkey(i), below});
    }
  }
  return paths;
}

// Whether two trees hold the same keys (names with their case), values and
// order, compared without formatting them (a deep tree's text is large).
bool SameTree(const posix::RegistryKeyNode &a, const posix::RegistryKeyNode &b) {
  std::vector<std::pair<const posix::RegistryKeyNode *, const posix::RegistryKeyNode *>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->Name() != y->Name() || x->SubkeyCount() != y->SubkeyCount() || x->Values().size() != y->Values().size()) {
      return false;
    }
    for (size_t i = 0; i < x->Values().size(); ++i) {
      const posix::RegistryValue &u = x->Values()[i];
      const posix::RegistryValue &v = y->Values()[i];
      if (u.name != v.name || u.type != v.type || u.data != v.data) return false;
    }
    for (size_t i = 0; i < x->SubkeyCount(); ++i) pending.push_back({&x->Subkey(i), &y->Subkey(i)});
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text;
  posix::RegistryFileForm form;
  if (!posix::DecodeRegistryFile(std::string(reinterpret_cast<const char *>(data), size), &text, &form)) return 0;
  posix::RegistryTextIndex index;
  int errorLine = 0;
  if (!index.Build(text, kRoot, &errorLine)) return 0;
  posix::RegistryKeyNode whole;
  if (!index.Load({}, whole, &errorLine)) return 0;

  for (const std::vector<std::string> &path : KeyPaths(whole, 64)) {
    posix::RegistryKeyNode partial;
    if (!index.Load(path, partial, &errorLine)) std::abort();  // its lines parsed in the whole load
    posix::RegistryKeyNode copied;
    posix::CopyRegistryKeys(whole, path, copied);
    if (!SameTree(partial, copied)) std::abort();
  }

  const std::string formatted = posix::FormatRegistryText(whole, kRoot);
  if (!posix::IsUtf8Text(formatted)) return 0;  // a name that is no UTF-8 text changes in UTF-16
  const posix::RegistryFileForm::Encoding encodings[] = {posix::RegistryFileForm::Encoding::kUtf8,
                                                         posix::RegistryFileForm::Encoding::kUtf8WithMark,
                                                         posix::RegistryFileForm::Encoding::kUtf16};
  for (auto encoding : encodings) {
    for (bool crlf : {false, true}) {
      posix::RegistryFileForm written{encoding, crlf};
      std::string back;
      posix::RegistryFileForm read;
      if (!posix::DecodeRegistryFile(posix::EncodeRegistryFile(formatted, written), &back, &read)) std::abort();
      if (read.encoding != encoding || read.crlf != crlf) std::abort();
      posix::RegistryKeyNode again;
      if (!posix::ParseRegistryText(back, kRoot, again, &errorLine)) std::abort();
      if (!SameTree(again, whole)) std::abort();
    }
  }
  return 0;
}
