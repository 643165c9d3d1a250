// IDispatch, as far as a dual interface derives from it, and the BSTR calls.
// Type information and invocation are declared with opaque argument types:
// nothing here implements late binding.
#pragma once

#include "platform/posix/com_base.h"

typedef OLECHAR *BSTR;
typedef DWORD LCID;
typedef LONG DISPID;
typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

struct IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT *count) PURE;
  STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo **info) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR *names, UINT count, LCID locale,
                           DISPID *ids) PURE;
  STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS *params,
                    VARIANT *result, EXCEPINFO *exception, UINT *argumentError) PURE;

 protected:
  ~IDispatch() = default;
};

extern const IID IID_IDispatch;

// A BSTR is counted wide text: its byte length sits just before the text,
// which is terminated as well. A null BSTR is the empty text.
BSTR SysAllocString(const OLECHAR *text);
BSTR SysAllocStringLen(const OLECHAR *text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
