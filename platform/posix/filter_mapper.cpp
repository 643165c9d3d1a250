/*
 * Registers DirectShow filters as registry entries: a filter gets a key under the category's
 * Instance key with its name, class id and merit, and below it a Pins tree with the flags and
 * media types of its pins. Wide strings and GUIDs are turned into text first, then written through
 * CRegistryKeyWriter. A write runs only if the one before it succeeded, so the first failing
 * HRESULT is the result.
 */
#include "platform/filter_mapper.h"

#include <string>

#include "platform/guid_text.h"
#include "platform/registry_writer.h"

namespace {

// The DirectShow filter category, with its published value.
constexpr GUID kLegacyAmFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

std::string Narrow(const WCHAR *wide) {
  if (wide == nullptr) return std::string();
  int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator, so 1 is an empty string and 0 a failed conversion; both
  // give an empty string.
  if (needed <= 1) return std::string();
  std::string text(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), needed, nullptr, nullptr);
  // Drops the terminator that the conversion wrote: "Out" needs 4 and ends up 3 long.
  text.resize(static_cast<size_t>(needed) - 1);
  return text;
}

std::string GuidText(REFGUID guid) {
  char text[40];
  GuidToText(guid, text);
  return text;
}

std::string FilterKeyPath(REFCLSID classId) {
  return "CLSID\\" + GuidText(kLegacyAmFilterCategory) + "\\Instance\\" + GuidText(classId);
}

HRESULT RegisterPin(HKEY filterKey, const REGFILTERPINS &pin) {
  CRegistryKeyWriter pinKey;
  HRESULT hr = pinKey.Create(filterKey, "Pins\\" + Narrow(pin.strName));
  if (SUCCEEDED(hr)) hr = pinKey.SetNumber("IsRendered", pin.bRendered ? 1 : 0);
  if (SUCCEEDED(hr)) hr = pinKey.SetNumber("IsOutput", pin.bOutput ? 1 : 0);
  if (SUCCEEDED(hr)) hr = pinKey.SetNumber("AllowedZero", pin.bZero ? 1 : 0);
  if (SUCCEEDED(hr)) hr = pinKey.SetNumber("AllowedMany", pin.bMany ? 1 : 0);
  if (SUCCEEDED(hr)) {
    hr = pinKey.SetText("ConnectsToFilter",
                        GuidText(pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL));
  }
  if (SUCCEEDED(hr)) hr = pinKey.SetText("ConnectsToPin", Narrow(pin.strConnectsToPin));
  for (UINT i = 0; SUCCEEDED(hr) && i < pin.nMediaTypes; ++i) {
    const REGPINTYPES &type = pin.lpMediaType[i];
    CRegistryKeyWriter typeKey;
    // The key path itself records the major and minor type, so no value is set; a null type
    // pointer is written as GUID_NULL.
    hr = typeKey.Create(pinKey.Handle(),
                        "Types\\" + GuidText(type.clsMajorType ? *type.clsMajorType : GUID_NULL) +
                            "\\" + GuidText(type.clsMinorType ? *type.clsMinorType : GUID_NULL));
  }
  return hr;
}

}  // namespace

HRESULT RegisterCategoryFilter(REFCLSID classId, const WCHAR *name, DWORD merit, UINT pinCount,
                               const REGFILTERPINS *pins) {
  // The old tree goes first, so that pins or media types of an earlier registration don't remain
  // beside the new ones.
  HRESULT hr = DeleteClassesTree(FilterKeyPath(classId));
  if (FAILED(hr)) return hr;
  CRegistryKeyWriter filterKey;
  hr = filterKey.Create(HKEY_CLASSES_ROOT, FilterKeyPath(classId));
  if (SUCCEEDED(hr)) hr = filterKey.SetText("FriendlyName", Narrow(name));
  if (SUCCEEDED(hr)) hr = filterKey.SetText("CLSID", GuidText(classId));
  if (SUCCEEDED(hr)) hr = filterKey.SetNumber("Merit", merit);
  for (UINT i = 0; SUCCEEDED(hr) && i < pinCount; ++i) hr = RegisterPin(filterKey.Handle(), pins[i]);
  return hr;
}

HRESULT UnregisterCategoryFilter(REFCLSID classId) { return DeleteClassesTree(FilterKeyPath(classId)); }
