// What a property page needs from the window system: dialogs made from a
// resource, their controls' texts, command notifications, the string table,
// the common Save-As dialog, and the OLE property-page interfaces.
//
// On Windows these are the installed SDK headers (link user32, comdlg32,
// ole32, oleaut32). On POSIX they are our own small dialog layer with the
// same names (platform/posix/dialogs.h).
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <commdlg.h>
#include <olectl.h>
#else
#include "platform/posix/dialogs.h"
#endif
