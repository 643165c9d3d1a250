// GUIDs as the registry writes them.
#pragma once

#include "platform/com.h"

// The text form of a GUID in braces, upper-case hexadecimal
// ("{0FD1A1EA-DA5C-4982-AF3E-0095BC571053}"); `text` holds at least 39.
void GuidToText(REFGUID guid, char *text);
