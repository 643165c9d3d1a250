// COM as the rest of the code sees it: GUIDs and interface ids, IUnknown,
// IClassFactory, IPersist, ISequentialStream / IStream with STATSTG,
// ISpecifyPropertyPages, IDispatch and BSTRs, task memory, CoFileTimeNow,
// the interlocked counters and the COM status codes.
//
// On Windows these are the installed SDK headers of the toolchain (link
// ole32, oleaut32 and uuid). On POSIX they are our own declarations
// (platform/posix/com*.h), with the published interface ids and values.
//
// OLESTR("text") makes a wide literal of the target's OLECHAR.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <objbase.h>
#include <oleauto.h>
#include <ocidl.h>
#else
#include "platform/posix/com.h"
#endif
