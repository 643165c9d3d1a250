// Making the module's objects through COM: the factory templates, the class
// factory over one template, and the two module calls behind
// DllGetClassObject and DllCanUnloadNow.
//
// A module keeps a table of templates and writes its exports as
//   STDAPI DllGetClassObject(REFCLSID c, REFIID i, void **o)
//     { return GetClassObjectFromTemplates(templates, count, c, i, o); }
//   STDAPI DllCanUnloadNow() { return CanUnloadModuleNow(); }
#pragma once

#include "dshow/setup.h"
#include "dshow/unknown.h"
#include "platform/com.h"

// Makes an object for `outer` (null when not aggregated); sets *result only
// on failure. A failed object that was made is deleted by the factory.
typedef CUnknown *(*LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT *result);
// Called with true when the module loads and false when it unloads.
typedef void (*LPFNInitRoutine)(BOOL loading, const CLSID *classId);

struct CFactoryTemplate {
  const WCHAR *m_Name;
  const CLSID *m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;

  bool IsClassID(REFCLSID classId) const { return IsEqualCLSID(*m_ClsID, classId); }
  CUnknown *CreateInstance(LPUNKNOWN outer, HRESULT *result) const {
    return m_lpfnNew(outer, result);
  }
};

// The class factory for one template. CreateInstance follows COM's
// aggregation rule: an object made for an outer unknown is asked for
// IUnknown only (CLASS_E_NOAGGREGATION otherwise). LockServer holds the
// module loaded.
class CClassFactory : public CUnknown, public IClassFactory {
 public:
  explicit CClassFactory(const CFactoryTemplate *factoryTemplate);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **object) override;

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  // Locks held through LockServer in the module.
  static LONG ServerLocks();

 private:
  const CFactoryTemplate *factoryTemplate;
};

// The class factory for the template with `classId`, asked for `riid`
// (IUnknown or IClassFactory; E_NOINTERFACE otherwise);
// CLASS_E_CLASSNOTAVAILABLE when no template has the class id.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate *templates, int count,
                                    REFCLSID classId, REFIID riid, void **object);

// S_OK when no object of the module is alive and no lock is held, else
// S_FALSE.
HRESULT CanUnloadModuleNow();
