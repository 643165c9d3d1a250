/*
 * Runs a filter module's start, end and self-registration, all driven by the module's template
 * table. DllEntryPoint saves the instance in a file-level variable at attach and walks the table
 * at attach and detach; registration hands the same table on with the path that ModuleFileName
 * finds.
 */
#include "dshow/registration_module.h"

#include "dshow/registration.h"

namespace {
HINSTANCE moduleInstance = nullptr;
OSVERSIONINFOA moduleOsVersion{};
}  // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      moduleInstance = instance;
      // GetVersionExA reads this size to learn which structure it was given, so it must be set
      // before the call.
      moduleOsVersion.dwOSVersionInfoSize = sizeof moduleOsVersion;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      GetVersionExA(&moduleOsVersion);
#pragma GCC diagnostic pop
      for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit != nullptr)
          g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
      }
      break;
    case DLL_PROCESS_DETACH:
      for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit != nullptr)
          g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
      }
      break;
    default:
      break;
  }
  return TRUE;
}

HINSTANCE ModuleInstance() { return moduleInstance; }

bool ModuleFileName(char *path, size_t size) {
  if (path == nullptr || size == 0) return false;
  // The object holding this code: the module, or the program it is linked into.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ModuleFileName), &module)) {
    return false;
  }
  DWORD length = GetModuleFileNameA(module, path, static_cast<DWORD>(size));
  // A truncated path makes GetModuleFileNameA return the buffer size itself: with size 260, a
  // result of 260 is refused and 259 characters is the longest path accepted.
  return length > 0 && length < size;
}

HRESULT AMovieDllRegisterServer2(BOOL install) {
  char path[MAX_PATH * 4];
  // Removal needs no path, so a failed lookup cannot stop it.
  if (install != FALSE && !ModuleFileName(path, sizeof path)) return E_FAIL;
  return RegisterFactoryTemplates(g_Templates, g_cTemplates, install != FALSE ? path : nullptr,
                                  install != FALSE);
}
