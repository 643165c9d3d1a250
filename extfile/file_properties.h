// The settings part of the extended file: the volume size boundary and the
// extended-access flag, from the registry and from the host's numeric
// parameters.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "util/heap_string.h"

class CUtilExtendedFile;

// Parameter ids answered here (the sink handles 0x503 itself).
enum TavParameterId : DWORD {
  kParamBoundary = 0x500,
  kParamExtendedAccess = 0x501,
  kParamFileSystemQuery = 0x502,
  kParamStreamFormatOverride = 0x503,
  kParamSettingsRecord = 0xF03,
  kParamRegistryBase = 0x7FFFFF00,
};

// The host's settings record (id 0xF03): at least 420 bytes owned by the
// caller; only these three fields are used.
struct FileSettingsRecordFields {
  static constexpr size_t kKindOffset = 0;              // unsigned 32-bit
  static constexpr size_t kBoundaryOffset = 408;        // signed 64-bit
  static constexpr size_t kExtendedAccessOffset = 416;  // unsigned 32-bit
  static constexpr size_t kMinimumSize = 420;
};

extern const char kDefaultFileRegistryPath[];  // "Software\Vantrel\Common\File"

class ITavFileProperties {
 public:
  ITavFileProperties();
  // Saves "FileBoundary" when a setting was changed.
  virtual ~ITavFileProperties();

  HRESULT SetParameter(DWORD id, void *data);
  HRESULT GetParameter(DWORD id, void *data);

  // True when the registry held an acceptable boundary.
  BOOL LoadSettings();
  // False only when the registry key cannot be opened.
  BOOL SaveSettings();

  const CHeapString &RegistryPath() const { return registryPath; }
  bool SettingsChanged() const { return settingsChanged != 0; }

 protected:
  // Saves "FileBoundary" when a setting was changed, then lets go of the
  // owner; the extended file calls it while its members are still alive.
  void SaveChangedSettings();

  // The extended file whose settings these are; null makes every
  // parameter operation answer E_POINTER.
  CUtilExtendedFile *owner;
  CHeapString registryPath;
  BOOL settingsChanged;
};
