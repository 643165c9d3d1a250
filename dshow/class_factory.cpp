/*
 * Creates COM objects from a table of templates and tells whether the module may be unloaded.
 * GetClassObjectFromTemplates finds the template for a class id and wraps it in a CClassFactory,
 * whose CreateInstance calls the template's function and queries the new object. Server locks are
 * one count shared by all factories.
 */
#include "dshow/class_factory.h"

#include <atomic>
#include <new>

namespace {
std::atomic<LONG> serverLocks{0};
}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate *factoryTemplate)
    : CUnknown(nullptr, nullptr), factoryTemplate(factoryTemplate) {}

HRESULT STDMETHODCALLTYPE CClassFactory::NonDelegatingQueryInterface(REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IClassFactory))
    return GetInterface(static_cast<IClassFactory *>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown *outer, REFIID riid,
                                                        void **object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // An aggregating outer object needs the inner object's own IUnknown, so no other interface may
  // be requested at creation.
  if (outer != nullptr && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  HRESULT result = S_OK;
  CUnknown *made = factoryTemplate->CreateInstance(outer, &result);
  if (made == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;
  if (FAILED(result)) {
    // No reference has been taken yet, so the object is deleted directly instead of released.
    delete made;
    return result;
  }
  // The query takes the caller's reference; a refused query deletes the object.
  made->NonDelegatingAddRef();
  result = made->NonDelegatingQueryInterface(riid, object);
  made->NonDelegatingRelease();
  return result;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock) {
  if (lock != FALSE) {
    ++serverLocks;
  } else {
    --serverLocks;
  }
  return S_OK;
}

LONG CClassFactory::ServerLocks() { return serverLocks.load(); }

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate *templates, int count,
                                    REFCLSID classId, REFIID riid, void **object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory))
    return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    if (!templates[i].IsClassID(classId)) continue;
    // The factory keeps a pointer into the table, so the table must outlive it.
    auto *factory = new (std::nothrow) CClassFactory(&templates[i]);
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->NonDelegatingAddRef();
    *object = static_cast<IClassFactory *>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadModuleNow() {
  // Both counts matter: a client may hold a lock while no object exists.
  return CUnknown::ObjectsActive() == 0 && CClassFactory::ServerLocks() == 0 ? S_OK : S_FALSE;
}
