/*
 * Enumerates a filter's pins by index, comparing the pin version taken at construction with the
 * filter's on each Next, Skip and Clone. Reset adopts the current version and returns to index 0.
 */
#include "dshow/enum_pins.h"

#include <new>

#include "dshow/base_filter.h"
#include "dshow/base_pin.h"

CEnumPins::CEnumPins(CBaseFilter *filter) : filter(filter), version(filter->GetPinVersion()) {
  // Keeps the filter, and with it the pins being walked, alive until the destructor releases it.
  filter->AddRef();
}

CEnumPins::~CEnumPins() { filter->Release(); }

HRESULT STDMETHODCALLTYPE CEnumPins::QueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IEnumPins)) {
    *object = static_cast<IEnumPins *>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumPins::AddRef() { return ++references; }

ULONG STDMETHODCALLTYPE CEnumPins::Release() {
  const ULONG count = --references;
  if (count == 0) delete this;
  return count;
}

bool CEnumPins::OutOfSync() const { return version != filter->GetPinVersion(); }

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG count, IPin **pins, ULONG *fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_POINTER;
  if (fetched != nullptr) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG done = 0;
  const int pinCount = filter->GetPinCount();
  while (done < count && position < pinCount) {
    CBasePin *pin = filter->GetPin(position++);
    // An index without a pin is passed over and does not count towards `done`.
    if (pin == nullptr) continue;
    pin->AddRef();
    pins[done++] = pin;
  }
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  const int remaining = filter->GetPinCount() - position;
  // The clamp matters because a negative remainder cast to ULONG would become huge and let any
  // skip through. With three pins and position 2, one remains: Skip(1) moves to 3 and returns
  // S_OK, while Skip(2) moves to 3 and returns S_FALSE.
  if (count > static_cast<ULONG>(remaining < 0 ? 0 : remaining)) {
    position = filter->GetPinCount();
    return S_FALSE;
  }
  position += static_cast<int>(count);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset() {
  version = filter->GetPinVersion();
  position = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins **clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  auto *copy = new (std::nothrow) CEnumPins(filter);
  if (copy == nullptr) return E_OUTOFMEMORY;
  copy->position = position;
  *clone = copy;
  return S_OK;
}
