// COM on POSIX: everything platform/com.h offers on this target.
#pragma once

#include "platform/posix/com_base.h"
#include "platform/posix/com_dispatch.h"
#include "platform/posix/com_errors.h"
#include "platform/posix/com_pages.h"
#include "platform/posix/com_stream.h"
