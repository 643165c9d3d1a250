#include "extfile/file_properties.h"

#include "extfile/extended_file.h"

const char kDefaultFileRegistryPath[] = "Software\\Vantrel\\Common\\File";

// Registry-backed settings come with the settings work; until then the
// defaults of the extended file stand.
ITavFileProperties::ITavFileProperties() : owner(nullptr), settingsChanged(FALSE) {}

ITavFileProperties::~ITavFileProperties() { SaveChangedSettings(); }

void ITavFileProperties::SaveChangedSettings() {
  if (owner != nullptr && settingsChanged) SaveSettings();
  owner = nullptr;
}

HRESULT ITavFileProperties::SetParameter(DWORD id, void *data) {
  if (data == nullptr || owner == nullptr) return E_POINTER;
  (void)id;
  return E_NOTIMPL;
}

HRESULT ITavFileProperties::GetParameter(DWORD id, void *data) {
  if (data == nullptr || owner == nullptr) return E_POINTER;
  (void)id;
  return E_NOTIMPL;
}

BOOL ITavFileProperties::LoadSettings() { return FALSE; }

BOOL ITavFileProperties::SaveSettings() { return FALSE; }
