// One registry store in memory: a tree of keys holding typed values.
//
// Names compare ignoring ASCII case and keep the case they were made with.
// Subkeys are kept in name order (the order Windows enumerates them), values
// in the order they were first set.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/types.h"

namespace posix {

struct RegistryValue {
  std::string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The deepest key path a store holds, in levels below its root (the limit
// Windows keeps): a store's text with a deeper section is damaged.
constexpr size_t kRegistryMaxKeyDepth = 512;

class RegistryKeyNode {
 public:
  explicit RegistryKeyNode(std::string keyName = std::string()) : name(std::move(keyName)) {}
  // Takes the subtree apart one level at a time: however deep it is, no
  // destructor recurses.
  ~RegistryKeyNode();
  RegistryKeyNode(const RegistryKeyNode &) = delete;
  RegistryKeyNode &operator=(const RegistryKeyNode &) = delete;

  const std::string &Name() const { return name; }
  const std::vector<RegistryValue> &Values() const { return values; }
  size_t SubkeyCount() const { return subkeys.size(); }
  const RegistryKeyNode &Subkey(size_t index) const { return *subkeys[index]; }

  const RegistryValue *FindValue(const std::string &valueName) const;
  // Replaces the value of that name in place, or appends it. Answers whether
  // anything changed.
  bool SetValue(const std::string &valueName, DWORD type, const BYTE *data, size_t size);
  bool DeleteValue(const std::string &valueName);
  void ClearValues() { values.clear(); }

  RegistryKeyNode *FindSubkey(const std::string &keyName);
  const RegistryKeyNode *FindSubkey(const std::string &keyName) const;
  // The subkey of that name, made when missing; `created` tells which.
  RegistryKeyNode *AddSubkey(const std::string &keyName, bool *created);
  bool DeleteSubkey(const std::string &keyName);
  void ClearSubkeys();

  // The key at `path` below this one (empty path: this key), or null.
  RegistryKeyNode *Find(const std::vector<std::string> &path);
  const RegistryKeyNode *Find(const std::vector<std::string> &path) const;

 private:
  std::string name;
  std::vector<RegistryValue> values;
  std::vector<std::unique_ptr<RegistryKeyNode>> subkeys;
};

// Copies into `to` (expected empty) what a read of the key at `path` sees
// of `from`: that key with everything below it, and the keys on the way
// without their values. Iterative, however deep the tree.
void CopyRegistryKeys(const RegistryKeyNode &from, const std::vector<std::string> &path, RegistryKeyNode &to);

// Negative, 0 or positive, ignoring ASCII case.
int CompareRegistryNames(const std::string &a, const std::string &b);

}  // namespace posix
