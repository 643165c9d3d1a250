#include "platform/posix/registry_tree.h"

#include <algorithm>
#include <cstring>

namespace posix {

namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int CompareRegistryNames(const std::string &a, const std::string &b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Folding to upper case puts '_' (0x5F) after the letters; lower case would put it before
    // them. Unsigned bytes place UTF-8 bytes from 0x80 up after ASCII, whether or not char is
    // signed.
    unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
    unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter name sorts first: "File" comes before "FileBoundary".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

RegistryKeyNode::~RegistryKeyNode() { ClearSubkeys(); }

void RegistryKeyNode::ClearSubkeys() {
  // Every node is freed only once its own subkeys are moved out, so freeing
  // never nests.
  std::vector<std::unique_ptr<RegistryKeyNode>> pending = std::move(subkeys);
  subkeys.clear();
  while (!pending.empty()) {
    std::unique_ptr<RegistryKeyNode> node = std::move(pending.back());
    pending.pop_back();
    for (std::unique_ptr<RegistryKeyNode> &subkey : node->subkeys) pending.push_back(std::move(subkey));
    node->subkeys.clear();
  }
}

const RegistryValue *RegistryKeyNode::FindValue(const std::string &valueName) const {
  for (const RegistryValue &value : values) {
    if (CompareRegistryNames(value.name, valueName) == 0) return &value;
  }
  return nullptr;
}

bool RegistryKeyNode::SetValue(const std::string &valueName, DWORD type, const BYTE *data,
                               size_t size) {
  for (RegistryValue &value : values) {
    if (CompareRegistryNames(value.name, valueName) != 0) continue;
    // The same type and bytes count as no change. The size test keeps memcmp away from a pointer
    // that may be null when there is no data.
    if (value.type == type && value.data.size() == size &&
        (size == 0 || std::memcmp(value.data.data(), data, size) == 0)) {
      return false;
    }
    // The stored spelling of the name and its place in the vector stay as they were.
    value.type = type;
    value.data.assign(data, data + size);
    return true;
  }
  RegistryValue value;
  value.name = valueName;
  value.type = type;
  value.data.assign(data, data + size);
  values.push_back(std::move(value));
  return true;
}

bool RegistryKeyNode::DeleteValue(const std::string &valueName) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (CompareRegistryNames(it->name, valueName) == 0) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

namespace {

// The first subkey whose name is not below `keyName`.
template <typename Subkeys>
auto LowerBound(Subkeys &subkeys, const std::string &keyName) {
  return std::lower_bound(subkeys.begin(), subkeys.end(), keyName,
                          [](const std::unique_ptr<RegistryKeyNode> &node, const std::string &n) {
                            return CompareRegistryNames(node->Name(), n) < 0;
                          });
}

}  // namespace

RegistryKeyNode *RegistryKeyNode::FindSubkey(const std::string &keyName) {
  auto it = LowerBound(subkeys, keyName);
  if (it == subkeys.end() || CompareRegistryNames((*it)->Name(), keyName) != 0) return nullptr;
  return it->get();
}

const RegistryKeyNode *RegistryKeyNode::FindSubkey(const std::string &keyName) const {
  auto it = LowerBound(subkeys, keyName);
  if (it == subkeys.end() || CompareRegistryNames((*it)->Name(), keyName) != 0) return nullptr;
  return it->get();
}

RegistryKeyNode *RegistryKeyNode::AddSubkey(const std::string &keyName, bool *created) {
  auto it = LowerBound(subkeys, keyName);
  if (it != subkeys.end() && CompareRegistryNames((*it)->Name(), keyName) == 0) {
    if (created != nullptr) *created = false;
    return it->get();
  }
  // Inserting at the lower bound keeps the order the binary search needs. The vector moves only
  // the owning pointers, so node addresses handed out earlier stay valid.
  it = subkeys.insert(it, std::make_unique<RegistryKeyNode>(keyName));
  if (created != nullptr) *created = true;
  return it->get();
}

bool RegistryKeyNode::DeleteSubkey(const std::string &keyName) {
  auto it = LowerBound(subkeys, keyName);
  if (it == subkeys.end() || CompareRegistryNames((*it)->Name(), keyName) != 0) return false;
  // Destroys the node and everything below it; pointers into that subtree dangle afterwards.
  subkeys.erase(it);
  return true;
}

RegistryKeyNode *RegistryKeyNode::Find(const std::vector<std::string> &path) {
  RegistryKeyNode *node = this;
  for (const std::string &part : path) {
    node = node->FindSubkey(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

const RegistryKeyNode *RegistryKeyNode::Find(const std::vector<std::string> &path) const {
  const RegistryKeyNode *node = this;
  for (const std::string &part : path) {
    node = node->FindSubkey(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

void CopyRegistryKeys(const RegistryKeyNode &from, const std::vector<std::string> &path, RegistryKeyNode &to) {
  const RegistryKeyNode *source = &from;
  RegistryKeyNode *copy = &to;
  for (const std::string &part : path) {
    source = source->FindSubkey(part);
    if (source == nullptr) return;
    copy = copy->AddSubkey(source->Name(), nullptr);
  }
  std::vector<std::pair<const RegistryKeyNode *, RegistryKeyNode *>> pending{{source, copy}};
  while (!pending.empty()) {
    auto [key, made] = pending.back();
    pending.pop_back();
    for (const RegistryValue &value : key->Values()) {
      made->SetValue(value.name, value.type, value.data.data(), value.data.size());
    }
    for (size_t i = 0; i < key->SubkeyCount(); ++i) {
      const RegistryKeyNode &subkey = key->Subkey(i);
      pending.push_back({&subkey, made->AddSubkey(subkey.Name(), nullptr)});
    }
  }
}

}  // namespace posix
