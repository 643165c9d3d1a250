// The settings part of the extended file: the volume size boundary and the
// extended-access flag, from the registry and from the host's numeric
// parameters.
//
// Registry values under the key `registryPath` (below the root that
// CUtilRegistryKey chooses: per user over the machine-wide defaults):
//   "ExtendedAccess"  REG_DWORD  non-zero lets volumes exceed 0xFDFFFFFF
//                                bytes where the file system allows it;
//                                missing or of another type: 1. Only read.
//   "FileBoundary"    REG_SZ     the boundary as decimal text; missing, not
//                                text, or not accepted by SetBoundary: the
//                                stored boundary is written back.
//
// The registry is touched when the extended file is made (LoadSettings),
// when the host names another key (id 0x7FFFFF00) and when the extended file
// goes away after a change of the boundary or the flag (SaveSettings).
// No lock of its own: `boundary` and `extendedAccess` are single aligned
// words the writing side reads once per write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/tavwriter_parameters.h"
#include "platform/win32.h"
#include "util/heap_string.h"

class CUtilExtendedFile;

extern const char kDefaultFileRegistryPath[];  // "Software\Vantrel\Common\File"

// The longest base key path id 0x7FFFFF00 takes: with "\File" it must fit the
// registry key's 259 characters. GetParameter(0x7FFFFF00) therefore never
// writes more than kMaxRegistryBaseLength + 1 characters (MAX_PATH is enough).
constexpr size_t kMaxRegistryBaseLength = 254;

class ITavFileProperties {
 public:
  ITavFileProperties();
  // Saves "FileBoundary" when a setting was changed and the owner is still
  // set (the extended file saves earlier, while its members are alive).
  virtual ~ITavFileProperties();

  // Applies a parameter; `data` points at the id's type (see the ids above).
  //   0x500   SetBoundary; S_OK when accepted, E_FAIL when clamped.
  //   0x501   extendedAccess = the value as given; S_OK.
  //   0x502   E_UNEXPECTED, nothing changes.
  //   0xF03   a record whose kind is 55, 56, 84 or 85 gets its flag cleared
  //           in place; then the flag as 0x501, then the boundary as 0x500.
  //   0x7FFFFF00  the settings move to base\File and are loaded from there;
  //           E_INVALIDARG for a base longer than kMaxRegistryBaseLength.
  //   others  S_OK, nothing changes.
  // 0x500 and 0x501 mark the settings changed. E_POINTER for null `data`
  // or while there is no owner.
  HRESULT SetParameter(DWORD id, void *data);

  // Reads a parameter into the caller's buffer.
  //   0x500, 0x501  the stored boundary / flag; S_OK.
  //   0x502   asks the path's file system (QueryExtendedAccess, forced):
  //           S_OK when it takes large files, else E_FAIL; the flag takes
  //           the answer.
  //   0xF03   fills recordExtendedAccess, then recordBoundary.
  //   0x7FFFFF00  the base key path (registryPath without its "\File");
  //           E_FAIL, writing nothing, while there is none.
  //   others  S_OK, nothing written.
  HRESULT GetParameter(DWORD id, void *data);

  // Reads the settings from `registryPath` (the default key when empty).
  // True when the registry held an acceptable boundary; otherwise the
  // boundary in force is written back and the answer is false.
  BOOL LoadSettings();
  // Writes "FileBoundary" (0xFDFFFFFF while the boundary is negative).
  // False when the key could not be opened for writing or the write failed.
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
