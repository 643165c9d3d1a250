// The Win32 registry calls on POSIX over a file-backed store.
//
// HKEY_CURRENT_USER lives in $XDG_CONFIG_HOME/vantrel/registry.reg (default
// ~/.config/vantrel/registry.reg); HKEY_LOCAL_MACHINE in
// /etc/vantrel/registry.reg, with HKEY_CLASSES_ROOT as its Software\Classes.
// TAVWRITE_USER_REGISTRY and TAVWRITE_MACHINE_REGISTRY name other files; they
// are read on every call. The files hold the text of a Windows .reg export.
//
// Every call reads its file afresh, so changes made by other processes are
// seen at once. Every change rewrites the file atomically (temporary file,
// fsync, rename) under an exclusive flock of "<file>.lock", re-reading the
// file under that lock, so concurrent writers never lose each other's
// changes. A file that cannot be parsed is never overwritten: every call on
// that store answers ERROR_REGISTRY_CORRUPT.
//
// The calls answer Win32 error codes, as on Windows, and leave the last error
// alone. Handle access masks are honoured: querying needs KEY_QUERY_VALUE,
// setting KEY_SET_VALUE, creating a subkey KEY_CREATE_SUB_KEY, enumerating
// subkeys KEY_ENUMERATE_SUB_KEYS. Opening with write rights a key whose store
// cannot be written (the machine-wide file for an ordinary user) answers
// ERROR_ACCESS_DENIED. A handle whose key was deleted answers
// ERROR_KEY_DELETED. Key and value names compare ignoring ASCII case and keep
// the case they were created with; names holding a line break cannot be
// stored in the text and answer ERROR_INVALID_PARAMETER, and so does creating
// a key deeper than kRegistryMaxKeyDepth below its root. Subkeys enumerate in
// name order, values in the order they were first set. Volatile keys are kept
// like others, and no last-write time is recorded (RegEnumKeyExA gives 0).
#pragma once

#include "platform/posix/types.h"

struct HKEY__;
typedef HKEY__ *HKEY;
typedef HKEY *PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#ifndef TAV_FILETIME_DECLARED
#define TAV_FILETIME_DECLARED
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME *PFILETIME;
typedef FILETIME *LPFILETIME;
#endif

// The predefined keys, with their published (sign-extended) values.
#define TAV_PREDEFINED_HKEY(value) \
  (reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value))))
#define HKEY_CLASSES_ROOT TAV_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER TAV_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE TAV_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS TAV_PREDEFINED_HKEY(0x80000003u)

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

// Access rights.
#ifndef DELETE
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define WRITE_DAC 0x00040000u
#define WRITE_OWNER 0x00080000u
#endif
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu

// RegCreateKeyExA options and dispositions.
#define REG_OPTION_NON_VOLATILE 0x0000u
#define REG_OPTION_VOLATILE 0x0001u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Opens `subKey` (null or empty: `key` itself) below `key`.
// ERROR_FILE_NOT_FOUND when it does not exist; *result is null on failure.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Opens `subKey` below `key`, creating it and every missing key on its path;
// `disposition` (may be null) tells which happened.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass,
                        DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                        PHKEY result, LPDWORD disposition);

// Reads a value (null or empty name: the key's default value). With `data`
// null only its size is told. A buffer too small answers ERROR_MORE_DATA with
// the size needed in *size; a missing value ERROR_FILE_NOT_FOUND.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);

// Stores `size` bytes of `data` as the value `name` with `type`, as given
// (string types should count their terminating zero).
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD size);

// The value at `index`: name (*nameLength in characters with room for the
// zero; on success the length without it), type and data as RegQueryValueExA
// gives them. ERROR_NO_MORE_ITEMS past the last; ERROR_MORE_DATA when the
// name or the data does not fit.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size);

// The name of the subkey at `index`, as RegEnumValueA gives value names; the
// class is empty and the last-write time 0.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);

LSTATUS RegCloseKey(HKEY key);

// Deletes `subKey` (empty: `key` itself), which must have no subkeys
// (ERROR_ACCESS_DENIED otherwise). The predefined keys cannot be deleted.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);

// Deletes `subKey` with everything below it; a null `subKey` empties `key`
// of its values and subkeys and keeps it.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
