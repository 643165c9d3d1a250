/*
 * Writes or removes the registry entries and filter registrations for a table of factory
 * templates. RegisterFactoryTemplates makes two passes over the table, one for class keys and one
 * for filters, and the helpers above it each handle a single entry.
 */
#include "dshow/registration.h"

#include <memory>
#include <string>

#include "platform/filter_mapper.h"
#include "platform/registry_writer.h"
#include "util/system_queries.h"

namespace {

std::string Narrow(const WCHAR *wide) {
  std::unique_ptr<char[]> narrow(WideToNarrow(wide));
  // A null result from the conversion becomes an empty string.
  return narrow != nullptr ? std::string(narrow.get()) : std::string();
}

std::string GuidText(REFGUID guid) {
  // The braced form of a GUID takes 38 characters, 39 with the terminator.
  char text[40];
  GuidToText(guid, text);
  return text;
}

std::string ClassKeyPath(REFCLSID classId) { return "CLSID\\" + GuidText(classId); }

HRESULT RegisterClassKey(const CFactoryTemplate &entry, const char *modulePath) {
  CRegistryKeyWriter classKey;
  HRESULT hr = classKey.Create(HKEY_CLASSES_ROOT, ClassKeyPath(*entry.m_ClsID));
  if (SUCCEEDED(hr)) hr = classKey.SetText(nullptr, Narrow(entry.m_Name));
  if (FAILED(hr)) return hr;
  CRegistryKeyWriter server;
  // Created relative to the open class key, which therefore has to stay open until here.
  hr = server.Create(classKey.Handle(), "InprocServer32");
  if (SUCCEEDED(hr)) hr = server.SetText(nullptr, modulePath);
  if (SUCCEEDED(hr)) hr = server.SetText("ThreadingModel", "Both");
  return hr;
}

HRESULT RegisterFilter(const AMOVIESETUP_FILTER &setup) {
  return RegisterCategoryFilter(*setup.clsID, setup.strName, setup.dwMerit, setup.nPins,
                                setup.lpPin);
}

HRESULT UnregisterFilter(const AMOVIESETUP_FILTER &setup) {
  return UnregisterCategoryFilter(*setup.clsID);
}

}  // namespace

HRESULT RegisterFactoryTemplates(const CFactoryTemplate *templates, int count,
                                 const char *modulePath, bool install) {
  if (templates == nullptr && count > 0) return E_POINTER;
  // The path is needed only for installing; it may be null when unregistering.
  if (install && modulePath == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  if (install) {
    // Class keys come first, so that no filter is listed before its class can be created. A
    // failure ends both loops, and what was already written stays.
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
  // Other success codes are reduced to plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}
