/*
 * Passes the extended file's boundary and extended-access flag between callers, the owning file
 * and the registry. SetParameter changes the owner directly and marks the settings as changed; the
 * registry is written later, by SaveChangedSettings or the destructor. Choosing a registry base is
 * different: it loads the settings found there at once. Without an owner, parameters are refused
 * and nothing is loaded or saved.
 */
#include "extfile/file_properties.h"

#include <cstring>

#include "extfile/extended_file.h"
#include "util/registry_key.h"

const char kDefaultFileRegistryPath[] = "Software\\Vantrel\\Common\\File";

namespace {

// Loading needs write access too, because LoadSettings writes the boundary back when the stored
// one is missing or refused.
constexpr REGSAM kSettingsAccess = KEY_READ | KEY_WRITE;
constexpr DWORD kDefaultExtendedAccess = 1;
const char kExtendedAccessValue[] = "ExtendedAccess";
const char kFileBoundaryValue[] = "FileBoundary";
// registryPath is always a base and this tail.
const char kFileKeyTail[] = "\\File";

// The record's fields by byte offset: the caller's block may be unaligned.
template <typename Field>
Field ReadField(const void *record, size_t offset) {
  Field value;
  std::memcpy(&value, static_cast<const BYTE *>(record) + offset, sizeof value);
  return value;
}

template <typename Field>
void WriteField(void *record, size_t offset, Field value) {
  std::memcpy(static_cast<BYTE *>(record) + offset, &value, sizeof value);
}

bool TurnsExtendedAccessOff(uint32_t kind) {
  return kind == 55 || kind == 56 || kind == 84 || kind == 85;
}

}  // namespace

ITavFileProperties::ITavFileProperties() : owner(nullptr), settingsChanged(FALSE) {}

// Saving reads the owner's boundary, so the owner must still exist here unless SaveChangedSettings
// has already run and cleared the pointer.
ITavFileProperties::~ITavFileProperties() { SaveChangedSettings(); }

void ITavFileProperties::SaveChangedSettings() {
  if (owner != nullptr && settingsChanged) SaveSettings();
  // Detaches even when nothing was saved; later parameter calls then return E_POINTER, and a
  // second call here does nothing.
  owner = nullptr;
}

// The id decides what data points to: a 64-bit boundary, a DWORD flag, a settings record or a
// zero-terminated string. Unknown ids return S_OK and change nothing.
HRESULT ITavFileProperties::SetParameter(DWORD id, void *data) {
  if (data == nullptr || owner == nullptr) return E_POINTER;
  switch (id) {
    case kParamBoundary: {
      settingsChanged = TRUE;
      return owner->SetBoundary(ReadField<int64_t>(data, 0)) ? S_OK : E_FAIL;
    }
    case kParamExtendedAccess:
      owner->extendedAccess = ReadField<DWORD>(data, 0);
      settingsChanged = TRUE;
      return S_OK;
    case kParamFileSystemQuery:
      // This query can only be asked through GetParameter.
      return E_UNEXPECTED;
    case kParamSettingsRecord: {
      const size_t flagOffset = offsetof(FileSettingsRecord, recordExtendedAccess);
      // The flag goes first, so that the boundary meets its limits.
      if (TurnsExtendedAccessOff(ReadField<uint32_t>(data, 0))) {
        // The cleared flag is written into the caller's own record, so a record of kind 55 that
        // arrives with flag 1 goes back with 0.
        WriteField<uint32_t>(data, flagOffset, 0);
      }
      DWORD flag = ReadField<uint32_t>(data, flagOffset);
      // Going through SetParameter for each part applies the same checks and change mark as
      // setting them singly.
      HRESULT result = SetParameter(kParamExtendedAccess, &flag);
      if (FAILED(result)) return result;
      int64_t boundary = ReadField<int64_t>(data, offsetof(FileSettingsRecord, recordBoundary));
      return SetParameter(kParamBoundary, &boundary);
    }
    case kParamRegistryBase: {
      const char *base = static_cast<const char *>(data);
      if (std::strlen(base) > kMaxRegistryBaseLength) return E_INVALIDARG;
      CHeapString path;
      HRESULT result = path.Format("%s\\%s", base, "File");
      if (FAILED(result)) return result;
      // The path is built in a local string first, so a failed Format leaves the former registry
      // path in place.
      result = registryPath.Assign(path.Text());
      if (FAILED(result)) return result;
      // Replaces the owner's values with those under the new base. The S_OK below says only that
      // the path was taken, not that settings were found.
      LoadSettings();
      return S_OK;
    }
    default:
      return S_OK;
  }
}

HRESULT ITavFileProperties::GetParameter(DWORD id, void *data) {
  if (data == nullptr || owner == nullptr) return E_POINTER;
  switch (id) {
    case kParamBoundary:
      WriteField<int64_t>(data, 0, owner->boundary);
      return S_OK;
    case kParamExtendedAccess:
      WriteField<DWORD>(data, 0, owner->extendedAccess);
      return S_OK;
    case kParamFileSystemQuery: {
      // Forced, so that a file system with large files turns the flag on
      // whatever the registry says.
      CHeapString path;
      // For this id, data is input: it holds the path whose file system is asked about.
      HRESULT result = path.Assign(static_cast<const char *>(data));
      if (FAILED(result)) return result;
      return owner->QueryExtendedAccess(path, TRUE) ? S_OK : E_FAIL;
    }
    // Fills in only the flag and the boundary; other fields of the caller's record keep their
    // contents.
    case kParamSettingsRecord: {
      DWORD flag = 0;
      HRESULT result = GetParameter(kParamExtendedAccess, &flag);
      if (FAILED(result)) return result;
      WriteField<uint32_t>(data, offsetof(FileSettingsRecord, recordExtendedAccess), flag);
      int64_t boundary = 0;
      result = GetParameter(kParamBoundary, &boundary);
      if (SUCCEEDED(result)) {
        WriteField<int64_t>(data, offsetof(FileSettingsRecord, recordBoundary), boundary);
      }
      return result;
    }
    case kParamRegistryBase: {
      // The path is always base + "\File"; the tail is cut at its end, so a
      // base that holds "File" itself reads back whole.
      const char *path = registryPath.Text();
      size_t length = std::strlen(path);
      // The size less one leaves out the terminating zero, so the tail counts 5 characters. The
      // path "A\File\File" then yields the base "A\File".
      size_t tailLength = sizeof kFileKeyTail - 1;
      if (length < tailLength || std::strcmp(path + length - tailLength, kFileKeyTail) != 0) {
        return E_FAIL;
      }
      char *out = static_cast<char *>(data);
      // The caller's buffer must hold the base and its terminating zero, as no size is passed in.
      std::memcpy(out, path, length - tailLength);
      out[length - tailLength] = '\0';
      return S_OK;
    }
    default:
      return S_OK;
  }
}

BOOL ITavFileProperties::LoadSettings() {
  if (owner == nullptr) return FALSE;
  if (registryPath.IsEmpty() && FAILED(registryPath.Assign(kDefaultFileRegistryPath))) {
    return FALSE;
  }
  CUtilRegistryKey key(registryPath.Text(), kSettingsAccess);
  DWORD flag = kDefaultExtendedAccess;
  key.ReadDword(kExtendedAccessValue, flag, kDefaultExtendedAccess);
  // Any stored value other than 0 becomes 1. The flag is set before SetBoundary is called, because
  // the limits of the boundary depend on it.
  owner->extendedAccess = flag != 0 ? 1 : 0;
  int64_t boundary = kDefaultBoundary;
  HRESULT read = key.ReadInt64(kFileBoundaryValue, boundary, kDefaultBoundary);
  BOOL accepted = owner->SetBoundary(boundary);
  // A missing or refused boundary is replaced in the registry by the one the owner holds now.
  // FALSE therefore reports that the stored value was not used as it stood.
  if (FAILED(read) || !accepted) {
    key.WriteInt64(kFileBoundaryValue, owner->boundary);
    return FALSE;
  }
  return TRUE;
}

// Writes only the boundary; the extended-access flag is not stored here. A negative boundary is
// saved as the default.
BOOL ITavFileProperties::SaveSettings() {
  if (owner == nullptr) return FALSE;
  if (registryPath.IsEmpty() && FAILED(registryPath.Assign(kDefaultFileRegistryPath))) {
    return FALSE;
  }
  CUtilRegistryKey key(registryPath.Text(), kSettingsAccess);
  int64_t boundary = owner->boundary < 0 ? kDefaultBoundary : owner->boundary;
  return SUCCEEDED(key.WriteInt64(kFileBoundaryValue, boundary)) ? TRUE : FALSE;
}
