// Registration of a module's classes: what DllRegisterServer and
// DllUnregisterServer of a filter module write and remove.
//
// For every factory template, under HKEY_CLASSES_ROOT:
//   CLSID\{class id}                  default value: the template's name
//   CLSID\{class id}\InprocServer32   default value: the module's full path,
//                                     "ThreadingModel" = "Both"
// and for every template with filter setup data, the filter in the
// DirectShow filter category (platform/filter_mapper.h).
//
// Unregistration removes the filter registrations first, then every class
// key with its subkeys. What is already absent counts as removed.
//
// Both directions stop at the first failure and answer it: a registry error
// as HRESULT_FROM_WIN32, a filter-mapper error as the mapper gave it.
#pragma once

#include "dshow/class_factory.h"
#include "platform/com.h"
#include "platform/guid_text.h"

// Registers (`install` true) or unregisters the classes of `templates`,
// naming `modulePath` as their in-process server.
HRESULT RegisterFactoryTemplates(const CFactoryTemplate *templates, int count,
                                 const char *modulePath, bool install);
