// DirectShow on POSIX: everything platform/dshow.h offers on this target.
#pragma once

#include "platform/posix/com.h"
#include "platform/posix/dshow_control.h"
#include "platform/posix/dshow_errors.h"
#include "platform/posix/dshow_filter.h"
#include "platform/posix/dshow_samples.h"
#include "platform/posix/dshow_types.h"
