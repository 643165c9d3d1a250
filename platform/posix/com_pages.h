// ISpecifyPropertyPages and its counted array of class ids.
#pragma once

#include "platform/posix/com_base.h"

struct CAUUID {
  ULONG cElems;
  GUID *pElems;
};

struct ISpecifyPropertyPages : public IUnknown {
  STDMETHOD(GetPages)(CAUUID *pages) PURE;

 protected:
  ~ISpecifyPropertyPages() = default;
};

extern const IID IID_ISpecifyPropertyPages;
