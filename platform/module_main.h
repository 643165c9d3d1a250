// The entry of a module: what the system calls when it loads the module into
// a process and when it unloads it.
//
//   TAV_MODULE_ENTRY(routine)
//
// defines that entry and passes it to `routine` (instance, reason, reserved),
// as a DLL's DllMain does on Windows. On POSIX the shared object's
// constructor calls it with DLL_PROCESS_ATTACH and its destructor with
// DLL_PROCESS_DETACH, the instance being the object's load address
// (GetModuleHandleExA); after the detach the module gives back its handle
// table. Use it once, in the module's own source.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#define TAV_MODULE_ENTRY(routine)                                                        \
  extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {    \
    return routine(instance, reason, reserved);                                         \
  }
#else
#include "platform/posix/handle.h"

#define TAV_MODULE_ENTRY(routine)                                                        \
  namespace {                                                                            \
  HINSTANCE TavThisModule() {                                                            \
    HMODULE module = nullptr;                                                            \
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |                          \
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,                 \
                       reinterpret_cast<LPCSTR>(&TavThisModule), &module);               \
    return module;                                                                       \
  }                                                                                      \
  __attribute__((constructor)) void TavModuleAttach() {                                  \
    routine(TavThisModule(), DLL_PROCESS_ATTACH, nullptr);                               \
  }                                                                                      \
  __attribute__((destructor)) void TavModuleDetach() {                                   \
    routine(TavThisModule(), DLL_PROCESS_DETACH, nullptr);                               \
    posix::ReleaseHandleTable();                                                         \
  }                                                                                      \
  }
#endif
