#include "dshow/registration_module.h"

#include <cstring>

#include "dshow/registration.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {
HINSTANCE moduleInstance = nullptr;
OSVERSIONINFOA moduleOsVersion{};
}  // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      moduleInstance = instance;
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
  DWORD length = GetModuleFileNameA(moduleInstance, path, static_cast<DWORD>(size));
  return length > 0 && length < size;
}

#else

bool ModuleFileName(char *path, size_t size) {
  if (path == nullptr || size == 0) return false;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&ModuleFileName), &info) == 0 || info.dli_fname == nullptr)
    return false;
  // A program's own name may come back relative; the link target is absolute.
  if (info.dli_fname[0] != '/') {
    ssize_t length = readlink("/proc/self/exe", path, size - 1);
    if (length <= 0 || static_cast<size_t>(length) >= size - 1) return false;
    path[length] = '\0';
    return true;
  }
  size_t length = std::strlen(info.dli_fname);
  if (length >= size) return false;
  std::memcpy(path, info.dli_fname, length + 1);
  return true;
}

#endif

HRESULT AMovieDllRegisterServer2(BOOL install) {
  char path[MAX_PATH * 4];
  if (install != FALSE && !ModuleFileName(path, sizeof path)) return E_FAIL;
  return RegisterFactoryTemplates(g_Templates, g_cTemplates, install != FALSE ? path : nullptr,
                                  install != FALSE);
}
