// The module's four exports and, on Windows, its DllMain.
#include "dshow/class_factory.h"
#include "dshow/registration_module.h"
#include "module/module_setup.h"

STDAPI DllGetClassObject(REFCLSID classId, REFIID riid, void **object) {
  return GetClassObjectFromTemplates(g_Templates, g_cTemplates, classId, riid, object);
}

STDAPI DllCanUnloadNow() { return CanUnloadModuleNow(); }

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(instance, reason, reserved);
}
#endif
