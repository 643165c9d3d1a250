// Kernel objects behind a HANDLE on POSIX: each handle points at one of these.
#pragma once

#include <cstdint>

#include "platform/posix/types.h"

namespace posix {

enum class HandleKind : uint32_t { File = 0x46494C45u, Event = 0x45564E54u };

struct KernelObject {
  HandleKind kind;
  explicit KernelObject(HandleKind k) : kind(k) {}
  virtual ~KernelObject() = default;
};

// The object a handle names, when it is of `kind`; null otherwise (also for
// INVALID_HANDLE_VALUE and null).
KernelObject *ObjectOf(HANDLE handle, HandleKind kind);

}  // namespace posix
