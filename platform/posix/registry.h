// The Win32 registry calls on POSIX over a file-backed store.
#pragma once

#include "platform/posix/types.h"
