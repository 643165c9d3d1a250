#include "dshow/registration.h"

#include <cstdio>
#include <string>

#include "platform/dshow.h"

#ifdef _WIN32
#include <uuids.h>
#endif

namespace {

#ifndef _WIN32
// The DirectShow filter category, with its published value.
constexpr GUID kLegacyAmFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
#endif

std::string Narrow(const WCHAR *wide) {
  if (wide == nullptr) return std::string();
  int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return std::string();
  std::string text(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), needed, nullptr, nullptr);
  text.resize(static_cast<size_t>(needed) - 1);
  return text;
}

std::string GuidText(REFGUID guid) {
  char text[40];
  GuidToText(guid, text);
  return text;
}

std::string ClassKeyPath(REFCLSID classId) { return "CLSID\\" + GuidText(classId); }

HRESULT FromRegistry(LONG status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

// An open registry key, closed on scope exit.
class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() {
    if (key != nullptr) RegCloseKey(key);
  }
  CRegistryKey(const CRegistryKey &) = delete;
  CRegistryKey &operator=(const CRegistryKey &) = delete;

  HRESULT Create(HKEY parent, const std::string &path) {
    return FromRegistry(RegCreateKeyExA(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_WRITE, nullptr, &key, nullptr));
  }
  HRESULT SetText(const char *name, const std::string &value) {
    return FromRegistry(RegSetValueExA(key, name, 0, REG_SZ,
                                       reinterpret_cast<const BYTE *>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1)));
  }
  HRESULT SetNumber(const char *name, DWORD value) {
    return FromRegistry(RegSetValueExA(key, name, 0, REG_DWORD,
                                       reinterpret_cast<const BYTE *>(&value), sizeof value));
  }
  HKEY Handle() const { return key; }

 private:
  HKEY key = nullptr;
};

// Removes `path` below HKEY_CLASSES_ROOT with its subkeys; a missing key is
// already removed.
HRESULT DeleteClassesTree(const std::string &path) {
  LONG status = RegDeleteTreeA(HKEY_CLASSES_ROOT, path.c_str());
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return S_OK;
  return FromRegistry(status);
}

HRESULT RegisterClassKey(const CFactoryTemplate &entry, const char *modulePath) {
  CRegistryKey classKey;
  HRESULT hr = classKey.Create(HKEY_CLASSES_ROOT, ClassKeyPath(*entry.m_ClsID));
  if (SUCCEEDED(hr)) hr = classKey.SetText(nullptr, Narrow(entry.m_Name));
  if (FAILED(hr)) return hr;
  CRegistryKey server;
  hr = server.Create(classKey.Handle(), "InprocServer32");
  if (SUCCEEDED(hr)) hr = server.SetText(nullptr, modulePath);
  if (SUCCEEDED(hr)) hr = server.SetText("ThreadingModel", "Both");
  return hr;
}

#ifdef _WIN32

// The system's filter mapper for the length of one registration; COM is
// initialised for the call when the thread has not done so.
class CFilterMapper {
 public:
  CFilterMapper() {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    uninitialise = SUCCEEDED(init);
    result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void **>(&mapper));
  }
  ~CFilterMapper() {
    if (mapper != nullptr) mapper->Release();
    if (uninitialise) CoUninitialize();
  }
  CFilterMapper(const CFilterMapper &) = delete;
  CFilterMapper &operator=(const CFilterMapper &) = delete;

  HRESULT Result() const { return result; }
  IFilterMapper2 *operator->() const { return mapper; }

 private:
  IFilterMapper2 *mapper = nullptr;
  HRESULT result = E_FAIL;
  bool uninitialise = false;
};

HRESULT RegisterFilter(const AMOVIESETUP_FILTER &setup) {
  CFilterMapper mapper;
  if (FAILED(mapper.Result())) return mapper.Result();
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  filter.dwMerit = setup.dwMerit;
  filter.cPins = setup.nPins;
  filter.rgPins = setup.lpPin;
  return mapper->RegisterFilter(*setup.clsID, setup.strName, nullptr,
                                &CLSID_LegacyAmFilterCategory, nullptr, &filter);
}

HRESULT UnregisterFilter(const AMOVIESETUP_FILTER &setup) {
  CFilterMapper mapper;
  if (FAILED(mapper.Result())) return mapper.Result();
  HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsID);
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return S_OK;
  return hr;
}

#else

std::string FilterKeyPath(REFCLSID classId) {
  return "CLSID\\" + GuidText(kLegacyAmFilterCategory) + "\\Instance\\" + GuidText(classId);
}

HRESULT RegisterPin(HKEY filterKey, const AMOVIESETUP_PIN &pin) {
  CRegistryKey pinKey;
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
    const AMOVIESETUP_MEDIATYPE &type = pin.lpMediaType[i];
    CRegistryKey typeKey;
    hr = typeKey.Create(pinKey.Handle(),
                        "Types\\" + GuidText(type.clsMajorType ? *type.clsMajorType : GUID_NULL) +
                            "\\" + GuidText(type.clsMinorType ? *type.clsMinorType : GUID_NULL));
  }
  return hr;
}

HRESULT RegisterFilter(const AMOVIESETUP_FILTER &setup) {
  // A registration replaces the previous one whole, pins included.
  HRESULT hr = DeleteClassesTree(FilterKeyPath(*setup.clsID));
  if (FAILED(hr)) return hr;
  CRegistryKey filterKey;
  hr = filterKey.Create(HKEY_CLASSES_ROOT, FilterKeyPath(*setup.clsID));
  if (SUCCEEDED(hr)) hr = filterKey.SetText("FriendlyName", Narrow(setup.strName));
  if (SUCCEEDED(hr)) hr = filterKey.SetText("CLSID", GuidText(*setup.clsID));
  if (SUCCEEDED(hr)) hr = filterKey.SetNumber("Merit", setup.dwMerit);
  for (UINT i = 0; SUCCEEDED(hr) && i < setup.nPins; ++i)
    hr = RegisterPin(filterKey.Handle(), setup.lpPin[i]);
  return hr;
}

HRESULT UnregisterFilter(const AMOVIESETUP_FILTER &setup) {
  return DeleteClassesTree(FilterKeyPath(*setup.clsID));
}

#endif

}  // namespace

void GuidToText(REFGUID guid, char *text) {
  std::snprintf(text, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
}

HRESULT RegisterFactoryTemplates(const CFactoryTemplate *templates, int count,
                                 const char *modulePath, bool install) {
  if (templates == nullptr && count > 0) return E_POINTER;
  if (install && modulePath == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  if (install) {
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i)
      hr = RegisterClassKey(templates[i], modulePath);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
      if (templates[i].m_pAMovieSetup_Filter != nullptr)
        hr = RegisterFilter(*templates[i].m_pAMovieSetup_Filter);
    }
  } else {
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
      if (templates[i].m_pAMovieSetup_Filter != nullptr)
        hr = UnregisterFilter(*templates[i].m_pAMovieSetup_Filter);
    }
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i)
      hr = DeleteClassesTree(ClassKeyPath(*templates[i].m_ClsID));
  }
  return FAILED(hr) ? hr : S_OK;
}
