// The module side of a filter module: its table of factory templates, its
// entry routine and its self-registration.
//
// The module defines g_Templates and g_cTemplates and writes its exports as
//   STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
//   STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
// Its entry (platform/module_main.h: DllMain on Windows, the shared object's
// constructor and destructor on POSIX) passes every call to DllEntryPoint.
#pragma once

#include <cstddef>

#include "dshow/class_factory.h"
#include "platform/com.h"

// The module's own table of factory templates, defined once by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's entry routine. On process attach: turns off thread
// notifications for the module, records the module instance and the
// operating system's version, and calls each template's initialisation
// function with true; on process detach calls them with false. TRUE always.
BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The instance recorded on process attach (null before): where the module's
// dialogs and strings are loaded from.
HINSTANCE ModuleInstance();

// The full path of the file this code was loaded from (the DLL or the shared
// object, or the program it is linked into); false when it cannot be told or
// does not fit `size` characters with the terminator.
bool ModuleFileName(char *path, size_t size);

// Registers (TRUE) or unregisters (FALSE) the classes of g_Templates with
// ModuleFileName as their server (dshow/registration.h).
HRESULT AMovieDllRegisterServer2(BOOL install);
