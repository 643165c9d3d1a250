// The factory template entry for the writer: the class factory over it makes
// a CTavwriter for CLSID_Tavwriter. The module's template table (and its
// registration data) takes this entry; a host linked with the library can
// make the writer the same way:
//
//   IClassFactory *factory = nullptr;
//   GetClassObjectFromTemplates(&kTavwriterTemplate, 1, CLSID_Tavwriter,
//                               IID_IClassFactory, (void **)&factory);
//   factory->CreateInstance(nullptr, IID_IBaseFilter, (void **)&filter);
#pragma once

#include "dshow/class_factory.h"

// The filter's name as registered: "Vantrel File Writer".
extern const WCHAR kTavwriterName[];

extern const CFactoryTemplate kTavwriterTemplate;
