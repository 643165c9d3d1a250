// Where the two registry stores live and how they are read and changed.
//
// A store is one .reg text file (UTF-8 or the registry editor's UTF-16,
// written back in the form it came in: platform/posix/registry_encoding.h).
// Reading takes no lock: changes replace the file by rename, so a reader
// sees the old or the new text whole. A read parses only the keys it asks
// for (platform/posix/registry_index.h), and a large file that did not
// change since the last call is not read again. Changing
// takes an exclusive flock of "<file>.lock", reads the file again under it,
// applies the change and, if anything changed, writes a temporary file
// beside the store, fsyncs it, renames it over the store and fsyncs the
// directory. A file that does not parse is never replaced.
//
// After KeepRegistryInMemory (platform/kept_registry.h) both answer from a
// copy in memory, each store read from its file once: files stay untouched.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/registry_tree.h"
#include "platform/posix/types.h"

namespace posix {

enum class RegistryStore {
  kUser,     // HKEY_CURRENT_USER
  kMachine,  // HKEY_LOCAL_MACHINE (and HKEY_CLASSES_ROOT below it)
};

// TAVWRITE_USER_REGISTRY, else $XDG_CONFIG_HOME/vantrel/registry.reg (an
// absolute XDG_CONFIG_HOME only), else ~/.config/vantrel/registry.reg.
// TAVWRITE_MACHINE_REGISTRY, else /etc/vantrel/registry.reg.
std::string RegistryStorePath(RegistryStore store);

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE": the root of the sections.
const char *RegistryStoreRootName(RegistryStore store);

// Reads the key at `path` of the store into `root` (expected empty): that
// key, the keys below it and the keys on the way (RegistryTextIndex::Load).
// A missing file is an empty store. ERROR_REGISTRY_CORRUPT when the text
// does not parse; the error of the read (ERROR_ACCESS_DENIED, ...) when it
// cannot be read.
DWORD LoadRegistryKey(RegistryStore store, const std::vector<std::string> &path, RegistryKeyNode &root);
// The whole store: LoadRegistryKey of the root.
DWORD LoadRegistryStore(RegistryStore store, RegistryKeyNode &root);

// ERROR_SUCCESS when the store could be rewritten: its file (if present) and
// the directory that is to hold it are writable. ERROR_ACCESS_DENIED if not.
DWORD CheckRegistryStoreWritable(RegistryStore store);

// Applies `change` to the store under its lock. `change` answers a Win32
// code and sets *changed when the tree was modified; the file is rewritten
// only for ERROR_SUCCESS with a change. `change` touches only the keys at
// and below `scope` (and makes the keys on the way): it runs first on those
// alone (LoadRegistryKey), and on the whole store only when it changes them,
// so a call that changes nothing costs what a read of its key costs. The store's directory is made when
// missing (mode 0700 for the user's, 0755 for the machine's); a new user
// file gets mode 0600, a new machine file 0644, a rewritten one keeps its
// mode. A symbolic link is followed, so the file it names is replaced.
DWORD UpdateRegistryStore(RegistryStore store, const std::vector<std::string> &scope,
                          const std::function<DWORD(RegistryKeyNode &root, bool *changed)> &change);

}  // namespace posix
