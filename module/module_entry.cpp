// The module's four exports and its entry (DllMain on Windows, the shared
// object's constructor and destructor on POSIX).
#include "dshow/class_factory.h"
#include "dshow/registration_module.h"
#include "module/module_setup.h"
#include "platform/module_main.h"

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, void **object) {
  return GetClassObjectFromTemplates(g_Templates, g_cTemplates, classId, riid, object);
}

STDAPI DllCanUnloadNow() { return CanUnloadModuleNow(); }

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

TAV_MODULE_ENTRY(DllEntryPoint)
