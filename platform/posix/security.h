// Security descriptors on POSIX: the layer never applies them, but code that
// keeps a copy of one needs its length.
#pragma once

#include "platform/posix/types.h"

#define SECURITY_DESCRIPTOR_MIN_LENGTH 20u

// The bytes of a self-relative descriptor: its 20-byte header and every part
// its offsets name (owner and group identifiers, system and discretionary
// access lists), up to the end of the last. An absolute descriptor, which
// holds pointers instead, is its header alone here. 0 for null.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor);
