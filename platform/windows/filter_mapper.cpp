/*
 * Registers and unregisters a filter in the legacy filter category through the system's filter
 * mapper. Each call builds its own CFilterMapper and checks Result before using the arrow
 * operator, since the pointer is null when creation failed; scope exit undoes the setup.
 */
#include "platform/filter_mapper.h"

#include <uuids.h>

#include "platform/win32_result.h"

namespace {

// The system's filter mapper for the length of one registration; COM is
// initialised for the call when the thread has not done so.
class CFilterMapper {
 public:
  CFilterMapper() {
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, COM already initialised on this thread, also counts as success and needs its
    // CoUninitialize; a thread in another mode fails here and must not be uninitialised.
    uninitialise = SUCCEEDED(init);
    result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void **>(&mapper));
  }
  ~CFilterMapper() {
    // Released first, because the interface must not be used after CoUninitialize.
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

}  // namespace

HRESULT RegisterCategoryFilter(REFCLSID classId, const WCHAR *name, DWORD merit, UINT pinCount,
                               const REGFILTERPINS *pins) {
  CFilterMapper mapper;
  if (FAILED(mapper.Result())) return mapper.Result();
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  filter.dwMerit = merit;
  filter.cPins = pinCount;
  filter.rgPins = pins;
  return mapper->RegisterFilter(classId, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                &filter);
}

HRESULT UnregisterCategoryFilter(REFCLSID classId) {
  CFilterMapper mapper;
  if (FAILED(mapper.Result())) return mapper.Result();
  HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, classId);
  // A filter that was not registered counts as removed.
  if (hr == HResultFromWin32(ERROR_FILE_NOT_FOUND)) return S_OK;
  return hr;
}
