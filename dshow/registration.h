// Registration of a module's classes: what DllRegisterServer and
// DllUnregisterServer of a filter module write and remove.
//
// For every factory template, under HKEY_CLASSES_ROOT:
//   CLSID\{class id}                  default value: the template's name
//   CLSID\{class id}\InprocServer32   default value: the module's full path,
//                                     "ThreadingModel" = "Both"
// and for every template with filter setup data, the filter in the
// DirectShow filter category (CLSID_LegacyAmFilterCategory): on Windows
// through the system's filter mapper (IFilterMapper2); on POSIX as keys of
// our own below
//   CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{class id}
// with "FriendlyName", "CLSID" and "Merit", and per pin
// Pins\<name> ("IsRendered", "IsOutput", "AllowedZero", "AllowedMany",
// "ConnectsToFilter", "ConnectsToPin") with Types\{major}\{minor}.
//
// Unregistration removes the filter registrations first, then every class
// key with its subkeys. What is already absent counts as removed.
//
// Both directions stop at the first failure and answer it: a registry error
// as HRESULT_FROM_WIN32, a filter-mapper error as the mapper gave it.
#pragma once

#include "dshow/class_factory.h"
#include "platform/com.h"

// The text form of a GUID in braces, upper-case hexadecimal
// ("{0FD1A1EA-DA5C-4982-AF3E-0095BC571053}"); `text` holds at least 39.
void GuidToText(REFGUID guid, char *text);

// Registers (`install` true) or unregisters the classes of `templates`,
// naming `modulePath` as their in-process server.
HRESULT RegisterFactoryTemplates(const CFactoryTemplate *templates, int count,
                                 const char *modulePath, bool install);
