// COM's core on POSIX: GUIDs, IUnknown, IClassFactory, IPersist, the method
// declaration macros, wide-text types and the task-memory and interlocked
// calls. Interfaces are abstract classes with the documented method order;
// their interface ids carry the published values (com_iids.cpp).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/posix/types.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef const GUID &REFGUID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

typedef GUID IID;
typedef GUID CLSID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;
typedef IID *LPIID;
typedef CLSID *LPCLSID;

inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }

extern const GUID GUID_NULL;
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// Wide text at the COM boundary; OLESTR makes a literal of it.
typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
#define OLESTR(text) u##text

#ifndef TAV_FILETIME_DECLARED
#define TAV_FILETIME_DECLARED
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME *PFILETIME;
typedef FILETIME *LPFILETIME;
#endif

// Method declarations. x64 has one calling convention, so they carry none.
#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

struct IUnknown {
  STDMETHOD(QueryInterface)(REFIID riid, void **object) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

 protected:
  ~IUnknown() = default;
};
typedef IUnknown *LPUNKNOWN;

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown *outer, REFIID riid, void **object) PURE;
  STDMETHOD(LockServer)(BOOL lock) PURE;

 protected:
  ~IClassFactory() = default;
};

struct IPersist : public IUnknown {
  STDMETHOD(GetClassID)(CLSID *classId) PURE;

 protected:
  ~IPersist() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IPersist;

// Task memory: what one side allocates and the other frees. The C allocator
// underneath; CoTaskMemFree(nullptr) does nothing.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

// The current time as a FILETIME: 100 ns units since 1601-01-01 UTC.
HRESULT CoFileTimeNow(FILETIME *now);

// Atomic increment and decrement; each answers the new value.
LONG InterlockedIncrement(LONG volatile *value);
LONG InterlockedDecrement(LONG volatile *value);
