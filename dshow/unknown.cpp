/*
 * Keeps the reference count of COM objects and the module-wide count of live ones. Public calls
 * reach these methods through owner, which is either an outer object or the object's own inner
 * adapter.
 */
#include "dshow/unknown.h"

#include <atomic>

namespace {
std::atomic<LONG> liveObjects{0};
}  // namespace

CUnknown::CUnknown(const char *name, LPUNKNOWN outer)
    : name(name), inner(this), owner(outer != nullptr ? outer : &inner) {
  ++liveObjects;
}

CUnknown::~CUnknown() { --liveObjects; }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  // Hands out inner and not owner: an outer object needs a pointer whose calls are not sent back
  // to itself.
  if (IsEqualGUID(riid, IID_IUnknown)) return GetInterface(&inner, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&referenceCount));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG count = InterlockedDecrement(&referenceCount);
  if (count == 0) {
    // A destructor that takes and drops a reference of its own must not
    // delete the object a second time.
    referenceCount = 1;
    delete this;
    // The object is gone here, so no member may be read any more.
    return 0;
  }
  return static_cast<ULONG>(count);
}

LONG CUnknown::ObjectsActive() {
  return liveObjects.load();
}

HRESULT GetInterface(LPUNKNOWN unknown, void **object) {
  if (object == nullptr) return E_POINTER;
  *object = unknown;
  unknown->AddRef();
  return S_OK;
}
