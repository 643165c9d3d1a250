#include "platform/posix/registry.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/registry_tree.h"

using posix::RegistryKeyNode;
using posix::RegistryStore;
using posix::RegistryValue;

// An open key: which store, and the path below its root with the case the
// keys have there. The path is looked up again on every call, so a key that
// another handle (or process) deleted answers ERROR_KEY_DELETED.
struct HKEY__ {
  RegistryStore store;
  std::vector<std::string> path;
  REGSAM access;
};

namespace {

// Asking for one of these makes an open check that the store can be written, so that an unwritable
// store fails the open and not a later write.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// The key a handle names, as a call sees it.
struct KeyRef {
  RegistryStore store = RegistryStore::kUser;
  std::vector<std::string> path;
  REGSAM access = 0;
  // The root of a predefined key: it exists even while the store lacks it
  // (HKEY_CLASSES_ROOT is Software\Classes of the machine's store).
  bool implicitRoot = false;
};

std::mutex &HandleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<HKEY> &LiveHandles() {
  static std::set<HKEY> handles;
  return handles;
}

const std::vector<std::string> &ClassesPath() {
  static const std::vector<std::string> path = {"Software", "Classes"};
  return path;
}

bool SamePath(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (posix::CompareRegistryNames(a[i], b[i]) != 0) return false;
  }
  return true;
}

// Turns a handle into a copy of what it names. The predefined keys are recognized by value and are
// not in the set; other handles must be live.
DWORD ResolveHandle(HKEY key, KeyRef *ref) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
    ref->store = key == HKEY_CURRENT_USER ? RegistryStore::kUser : RegistryStore::kMachine;
    ref->path.clear();
    if (key == HKEY_CLASSES_ROOT) ref->path = ClassesPath();
    ref->access = KEY_ALL_ACCESS;
    ref->implicitRoot = true;
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> guard(HandleMutex());
  if (key == nullptr || LiveHandles().count(key) == 0) return ERROR_INVALID_HANDLE;
  // Copied under the lock, as RegCloseKey may delete the handle as soon as the lock is free.
  ref->store = key->store;
  ref->path = key->path;
  ref->access = key->access;
  // An ordinary handle to this path counts too: opening HKEY_CLASSES_ROOT with an empty subkey
  // yields one, and it has to work while the store has no such key yet.
  ref->implicitRoot = ref->store == RegistryStore::kMachine && SamePath(ref->path, ClassesPath());
  return ERROR_SUCCESS;
}

HKEY NewHandle(RegistryStore store, std::vector<std::string> path, REGSAM access) {
  HKEY handle = new HKEY__{store, std::move(path), access};
  std::lock_guard<std::mutex> guard(HandleMutex());
  LiveHandles().insert(handle);
  return handle;
}

// Generic rights as the registry maps them.
REGSAM MapAccess(REGSAM access, RegistryStore store) {
  // Keeps the low 24 bits, which drops the generic ones; they come back below as registry rights.
  // GENERIC_WRITE alone, 0x40000000, leaves 0 here and ends as KEY_WRITE.
  REGSAM mapped = access & 0x00FFFFFFu & ~kMaximumAllowed;
  if (access & GENERIC_READ) mapped |= KEY_READ;
  if (access & GENERIC_WRITE) mapped |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) mapped |= KEY_EXECUTE;
  if (access & GENERIC_ALL) mapped |= KEY_ALL_ACCESS;
  if (access & kMaximumAllowed) {
    // An unwritable store doesn't refuse this request: it settles for KEY_READ, which holds none
    // of kWriteRights.
    mapped |= posix::CheckRegistryStoreWritable(store) == ERROR_SUCCESS ? KEY_ALL_ACCESS
                                                                         : KEY_READ;
  }
  return mapped;
}

bool HoldsLineBreak(const char *text) {
  return text != nullptr && (std::strchr(text, '\n') != nullptr || std::strchr(text, '\r'));
}

// A subkey path into its names. No leading separator, no empty name inside;
// a trailing separator is allowed.
DWORD SplitSubkey(LPCSTR subKey, std::vector<std::string> *parts) {
  parts->clear();
  if (subKey == nullptr || subKey[0] == '\0') return ERROR_SUCCESS;
  if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  if (HoldsLineBreak(subKey)) return ERROR_INVALID_PARAMETER;
  const char *part = subKey;
  while (*part != '\0') {
    const char *end = std::strchr(part, '\\');
    if (end == nullptr) end = part + std::strlen(part);
    if (end == part) return ERROR_BAD_PATHNAME;
    parts->emplace_back(part, end);
    // For `A\B\` the last step lands on the terminator, so the list is A, B and the trailing
    // separator adds no name.
    part = *end == '\\' ? end + 1 : end;
  }
  return ERROR_SUCCESS;
}

// The handle's key in a loaded store, or null for a deleted key.
const RegistryKeyNode *FindKey(const KeyRef &ref, const RegistryKeyNode &root) {
  // Read in place of a predefined root that the store lacks, so that it looks empty and not
  // deleted. Static, since callers keep the pointer.
  static const RegistryKeyNode emptyKey;
  const RegistryKeyNode *node = root.Find(ref.path);
  if (node == nullptr && ref.implicitRoot) return &emptyKey;
  return node;
}

// The handle's key in a store being changed; an implicit root is made.
RegistryKeyNode *FindKeyForWriting(const KeyRef &ref, RegistryKeyNode &root) {
  if (!ref.implicitRoot) return root.Find(ref.path);
  RegistryKeyNode *node = &root;
  // For HKEY_CLASSES_ROOT this adds Software and then Classes where they are missing; for the
  // other two predefined keys the path is empty and the result is the store's root.
  for (const std::string &part : ref.path) node = node->AddSubkey(part, nullptr);
  return node;
}

// Runs a call's body; running out of memory is an answer, not an exception.
template <typename Body>
LSTATUS Guarded(Body body) {
  try {
    return static_cast<LSTATUS>(body());
  } catch (const std::bad_alloc &) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Loads what a call that reads sees of the handle's store (its key and the
// keys below it, `below` included) and finds its key.
DWORD LoadKey(HKEY key, REGSAM needed, KeyRef *ref, RegistryKeyNode *root,
              const RegistryKeyNode **node, const std::vector<std::string> &below = {}) {
  DWORD code = ResolveHandle(key, ref);
  if (code != ERROR_SUCCESS) return code;
  if ((ref->access & needed) != needed) return ERROR_ACCESS_DENIED;
  std::vector<std::string> path = ref->path;
  path.insert(path.end(), below.begin(), below.end());
  code = posix::LoadRegistryKey(ref->store, path, *root);
  if (code != ERROR_SUCCESS) return code;
  *node = FindKey(*ref, *root);
  return *node == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// `*length` is the buffer size with the terminator on entry and the name's length without it on
// return: a 3-letter name needs 4 and answers 3. A buffer too small leaves `*length` as it was.
DWORD CopyName(const std::string &name, LPSTR buffer, LPDWORD length) {
  if (name.size() >= *length) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Null `data` asks just for type and size. A buffer too small gets no bytes, but `*size` tells
// what is needed: 4 offered for 10 answers ERROR_MORE_DATA and 10.
DWORD CopyData(const RegistryValue &value, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type != nullptr) *type = value.type;
  if (size == nullptr) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(value.data.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  (void)options;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    RegistryKeyNode root;
    const RegistryKeyNode *node = nullptr;
    std::vector<std::string> parts;
    DWORD code = SplitSubkey(subKey, &parts);
    if (code != ERROR_SUCCESS) return code;
    code = LoadKey(key, 0, &ref, &root, &node, parts);
    if (code != ERROR_SUCCESS) return code;
    std::vector<std::string> path = ref.path;
    for (const std::string &part : parts) {
      node = node->FindSubkey(part);
      if (node == nullptr) return ERROR_FILE_NOT_FOUND;
      path.push_back(node->Name());
    }
    REGSAM mapped = MapAccess(access, ref.store);
    if (mapped & kWriteRights) {
      code = posix::CheckRegistryStoreWritable(ref.store);
      if (code != ERROR_SUCCESS) return code;
    }
    *result = NewHandle(ref.store, std::move(path), mapped);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                        DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                        PHKEY result, LPDWORD disposition) {
  (void)reserved;
  (void)keyClass;
  (void)options;
  (void)security;
  if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    RegistryKeyNode root;
    const RegistryKeyNode *node = nullptr;
    std::vector<std::string> parts;
    DWORD code = SplitSubkey(subKey, &parts);
    if (code != ERROR_SUCCESS) return code;
    code = LoadKey(key, 0, &ref, &root, &node, parts);
    if (code != ERROR_SUCCESS) return code;
    REGSAM mapped = MapAccess(access, ref.store);
    std::vector<std::string> path = ref.path;
    for (const std::string &part : parts) {
      node = node == nullptr ? nullptr : node->FindSubkey(part);
      path.push_back(node == nullptr ? part : node->Name());
    }
    bool created = false;
    if (node == nullptr) {
      if ((ref.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
      // A key deeper than the store's text holds would leave a store that
      // reads back as damaged.
      if (path.size() > posix::kRegistryMaxKeyDepth) return ERROR_INVALID_PARAMETER;
      code = posix::UpdateRegistryStore(ref.store, ref.path, [&](RegistryKeyNode &fresh, bool *changed) {
        RegistryKeyNode *at = FindKeyForWriting(ref, fresh);
        if (at == nullptr) return static_cast<DWORD>(ERROR_KEY_DELETED);
        path = ref.path;
        for (const std::string &part : parts) {
          bool made = false;
          at = at->AddSubkey(part, &made);
          created = created || made;
          path.push_back(at->Name());
        }
        *changed = created;
        return static_cast<DWORD>(ERROR_SUCCESS);
      });
      if (code != ERROR_SUCCESS) return code;
    } else if (mapped & kWriteRights) {
      code = posix::CheckRegistryStoreWritable(ref.store);
      if (code != ERROR_SUCCESS) return code;
    }
    *result = NewHandle(ref.store, std::move(path), mapped);
    if (disposition != nullptr) {
      *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  (void)reserved;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    RegistryKeyNode root;
    const RegistryKeyNode *node = nullptr;
    DWORD code = LoadKey(key, KEY_QUERY_VALUE, &ref, &root, &node);
    if (code != ERROR_SUCCESS) return code;
    // A null name means the key's default value, which is kept under the empty name.
    const RegistryValue *value = node->FindValue(name == nullptr ? "" : name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    return CopyData(*value, type, data, size);
  });
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD size) {
  (void)reserved;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  if (HoldsLineBreak(name)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    DWORD code = ResolveHandle(key, &ref);
    if (code != ERROR_SUCCESS) return code;
    if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    std::string valueName = name == nullptr ? "" : name;
    return posix::UpdateRegistryStore(ref.store, ref.path, [&](RegistryKeyNode &root, bool *changed) {
      RegistryKeyNode *node = FindKeyForWriting(ref, root);
      if (node == nullptr) return static_cast<DWORD>(ERROR_KEY_DELETED);
      *changed = node->SetValue(valueName, type, data, size);
      return static_cast<DWORD>(ERROR_SUCCESS);
    });
  });
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size) {
  (void)reserved;
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    RegistryKeyNode root;
    const RegistryKeyNode *node = nullptr;
    DWORD code = LoadKey(key, KEY_QUERY_VALUE, &ref, &root, &node);
    if (code != ERROR_SUCCESS) return code;
    // The index counts in the tree this call loaded; a change between two calls can shift it, so a
    // loop that deletes as it goes may pass over values.
    if (index >= node->Values().size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue &value = node->Values()[index];
    // Tested before CopyData, so a name that doesn't fit leaves type, data and size untouched, and
    // CopyName below finds room.
    if (value.name.size() >= *nameLength) return ERROR_MORE_DATA;
    code = CopyData(value, type, data, size);
    if (code != ERROR_SUCCESS) return code;
    return CopyName(value.name, name, nameLength);
  });
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
  (void)reserved;
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    RegistryKeyNode root;
    const RegistryKeyNode *node = nullptr;
    DWORD code = LoadKey(key, KEY_ENUMERATE_SUB_KEYS, &ref, &root, &node);
    if (code != ERROR_SUCCESS) return code;
    if (index >= node->SubkeyCount()) return ERROR_NO_MORE_ITEMS;
    code = CopyName(node->Subkey(index).Name(), name, nameLength);
    if (code != ERROR_SUCCESS) return code;
    // No class or write time is looked up, so callers get an empty class and a zero time.
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = '\0';
    if (classLength != nullptr) *classLength = 0;
    if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  // Predefined keys aren't in the set, so closing them has no effect and they stay usable.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
    return ERROR_SUCCESS;
  }
  {
    std::lock_guard<std::mutex> guard(HandleMutex());
    // Erasing decides who closes: of two threads closing one handle, one goes on to delete it and
    // the other gets ERROR_INVALID_HANDLE.
    if (key == nullptr || LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
  }
  // Calls still running work on the copy that ResolveHandle made, so they don't need the handle
  // any more.
  delete key;
  return ERROR_SUCCESS;
}

namespace {

// Removes the key at `target` from a store being changed. With `wholeTree`
// its subkeys go with it; without, a key that has subkeys stays and the
// answer is ERROR_ACCESS_DENIED.
DWORD DeleteKeyAt(RegistryKeyNode &root, const std::vector<std::string> &target, bool wholeTree,
                  bool *changed) {
  // `target` must hold at least one name, which DeleteKey makes sure of; the parent is looked up
  // because it does the removing.
  std::vector<std::string> parentPath(target.begin(), target.end() - 1);
  RegistryKeyNode *parent = root.Find(parentPath);
  RegistryKeyNode *node = parent == nullptr ? nullptr : parent->FindSubkey(target.back());
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  if (!wholeTree && node->SubkeyCount() > 0) return ERROR_ACCESS_DENIED;
  parent->DeleteSubkey(target.back());
  *changed = true;
  return ERROR_SUCCESS;
}

DWORD DeleteKey(HKEY key, LPCSTR subKey, bool wholeTree) {
  KeyRef ref;
  DWORD code = ResolveHandle(key, &ref);
  if (code != ERROR_SUCCESS) return code;
  std::vector<std::string> parts;
  code = SplitSubkey(subKey, &parts);
  if (code != ERROR_SUCCESS) return code;
  std::vector<std::string> target = ref.path;
  target.insert(target.end(), parts.begin(), parts.end());
  // The roots of the stores and of the predefined keys stay.
  if (target.empty() || (ref.implicitRoot && parts.empty())) return ERROR_ACCESS_DENIED;
  // The change reaches the parent of the key deleted and the handle's key.
  std::vector<std::string> scope = ref.path;
  if (parts.empty()) scope.pop_back();
  return posix::UpdateRegistryStore(ref.store, scope, [&](RegistryKeyNode &root, bool *changed) {
    if (FindKey(ref, root) == nullptr) return static_cast<DWORD>(ERROR_KEY_DELETED);
    return DeleteKeyAt(root, target, wholeTree, changed);
  });
}

}  // namespace

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() { return DeleteKey(key, subKey, false); });
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    DWORD code = ResolveHandle(key, &ref);
    if (code != ERROR_SUCCESS) return code;
    if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    std::string valueName = name == nullptr ? "" : name;
    return posix::UpdateRegistryStore(ref.store, ref.path, [&](RegistryKeyNode &root, bool *changed) {
      RegistryKeyNode *node = root.Find(ref.path);
      if (node == nullptr) {
        return static_cast<DWORD>(ref.implicitRoot ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED);
      }
      *changed = node->DeleteValue(valueName);
      return static_cast<DWORD>(*changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    });
  });
}

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  if (subKey != nullptr && subKey[0] != '\0') {
    return Guarded([&]() { return DeleteKey(key, subKey, true); });
  }
  // No subkey: the key stays, emptied of its values and subkeys.
  return Guarded([&]() -> DWORD {
    KeyRef ref;
    DWORD code = ResolveHandle(key, &ref);
    if (code != ERROR_SUCCESS) return code;
    if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    return posix::UpdateRegistryStore(ref.store, ref.path, [&](RegistryKeyNode &root, bool *changed) {
      RegistryKeyNode *node = root.Find(ref.path);
      if (node == nullptr) {
        return static_cast<DWORD>(ref.implicitRoot ? ERROR_SUCCESS : ERROR_KEY_DELETED);
      }
      *changed = !node->Values().empty() || node->SubkeyCount() > 0;
      node->ClearValues();
      node->ClearSubkeys();
      return static_cast<DWORD>(ERROR_SUCCESS);
    });
  });
}
