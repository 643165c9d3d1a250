// What the program and the element say when a set cannot grow: the set
// holds all the volumes it may (kMaximumVolumes), or a name is longer than
// the system opens (NameLimitPassed). Each is the `what` of a failure line,
// the system's code in parentheses:
//
//   cannot open volume 513 of /rec.mpg: the set's 512 volumes are full, the most a set holds (0x80070004)
//   cannot create /rec.-vol-02.mpg: its name rrrr... is 256 characters, more than the 255 of a name (ENAMETOOLONG, 0x800700CE)
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

// The `what` of a name the system cannot open by its length; empty for one
// it can.
std::string NameLimitWhat(const std::string &name);

// The `what` of a failed write that could not open volume `nextIndex` (0
// for the first) of the set of `output`, when `failure` is the set's limit
// or a name's; empty for any other failure.
std::string VolumeLimitWhat(HRESULT failure, int32_t nextIndex, const std::string &output);
