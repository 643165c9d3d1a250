/*
 * Enumerates a pin's preferred media types by calling its GetMediaType with a rising position. The
 * version taken at construction is compared with the pin's on each Next, Skip and Clone, and Reset
 * adopts the current one and starts again from 0.
 */
#include "dshow/enum_media_types.h"

#include <new>

#include "dshow/base_pin.h"
#include "dshow/media_type.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin *pin) : pin(pin), version(pin->GetMediaTypeVersion()) {
  pin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { pin->Release(); }

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::QueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IEnumMediaTypes)) {
    *object = static_cast<IEnumMediaTypes *>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumMediaTypes::AddRef() { return ++references; }

ULONG STDMETHODCALLTYPE CEnumMediaTypes::Release() {
  const ULONG count = --references;
  // The destructor is private, so an enumerator has to live on the heap and ends here.
  if (count == 0) delete this;
  return count;
}

bool CEnumMediaTypes::OutOfSync() const { return version != pin->GetMediaTypeVersion(); }

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) {
  if (types == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_POINTER;
  // Zeroed before the version check, so a call that fails there reports no types.
  if (fetched != nullptr) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG done = 0;
  while (done < count) {
    CMediaType type;
    if (pin->GetMediaType(position, &type) != S_OK) break;
    ++position;
    AM_MEDIA_TYPE *copy = CreateMediaType(&type);
    if (copy == nullptr) {
      // Hand back nothing of a call that could not complete.
      while (done > 0) DeleteMediaType(types[--done]);
      return E_OUTOFMEMORY;
    }
    types[done++] = copy;
  }
  if (fetched != nullptr) *fetched = done;
  // With two types left, Next(3) hands out two and returns S_FALSE; a count of 0 returns S_OK.
  return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // The pin offers no count of its types, so each position is probed. A short skip leaves the
  // position at the end.
  while (count > 0) {
    CMediaType type;
    if (pin->GetMediaType(position, &type) != S_OK) return S_FALSE;
    ++position;
    --count;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset() {
  version = pin->GetMediaTypeVersion();
  position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes **clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // The constructor reads the pin's current version, which the check above has just found equal to
  // this enumerator's.
  auto *copy = new (std::nothrow) CEnumMediaTypes(pin);
  if (copy == nullptr) return E_OUTOFMEMORY;
  copy->position = position;
  *clone = copy;
  return S_OK;
}
