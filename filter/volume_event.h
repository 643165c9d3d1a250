// The volume event: raised through the filter each time a write has opened a
// new volume. First parameter 1; second parameter a block of COM task memory
// of kVolumeNameBlockSize bytes holding the new volume's file name as
// zero-terminated narrow text. Whoever takes the event from the graph frees
// the block; when the event cannot be delivered the sink frees it.
#pragma once

#include <cstddef>

#include "api/itavwriter.h"
#include "platform/com.h"
#include "platform/path_syntax.h"

constexpr LONG kVolumeEventCode = kTavwriterVolumeEvent;
// 260 bytes on Windows; on POSIX a block holds any path the system opens.
constexpr size_t kVolumeNameBlockSize = kPathBufferSize;

// Copies `name` into `block` (`size` bytes, size > 0) with its terminator. A
// name that does not fit is cut before the first character of the ANSI code
// page that would not fit whole, so the block never ends inside a multi-byte
// character; the block is always terminated.
void CopyVolumeName(char *block, size_t size, const char *name);

// A new block of kVolumeNameBlockSize bytes from task memory holding `name`
// (CopyVolumeName); null when memory runs out.
char *NewVolumeNameBlock(const char *name);
