// DirectShow as the rest of the code sees it: the filter, pin, enumerator,
// sample, allocator, graph, clock, quality, seeking, position, event-sink,
// self-registration and file-sink interfaces with their ids; AM_MEDIA_TYPE,
// PIN_INFO, FILTER_INFO, ALLOCATOR_PROPERTIES, REFERENCE_TIME, FILTER_STATE,
// PIN_DIRECTION; the VFW_ status codes, the event codes and time formats.
//
// On Windows these are the installed SDK headers of the toolchain (link
// strmiids besides what platform/com.h needs). On POSIX they are our own
// declarations (platform/posix/dshow*.h).
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <evcode.h>
#include <vfwmsgs.h>
#else
#include "platform/posix/dshow.h"
#endif
