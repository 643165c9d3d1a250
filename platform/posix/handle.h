// Kernel objects behind a HANDLE on POSIX, kept in one handle table.
//
// A handle is an entry of the table, not a pointer: its value carries the
// entry's index and a generation that changes whenever the entry is reused.
// A closed, stale, foreign or made-up handle therefore names nothing and the
// calls answer ERROR_INVALID_HANDLE; no freed object is ever read. Lookups
// hand out a reference, so an object stays alive while a call uses it even
// when another thread closes its handle meanwhile.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/posix/types.h"

namespace posix {

enum class HandleKind : uint32_t { File = 0x46494C45u, Event = 0x45564E54u };

struct KernelObject {
  HandleKind kind;
  explicit KernelObject(HandleKind k) : kind(k) {}
  virtual ~KernelObject() = default;
};

// Enters `object` in the table; its new handle, or null when memory runs out.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);

// The object a live handle of `kind` names; null otherwise (also for
// INVALID_HANDLE_VALUE and null).
std::shared_ptr<KernelObject> ObjectOf(HANDLE handle, HandleKind kind);

// Takes a live handle out of the table and answers its object (null when the
// handle is not live): the handle names nothing from now on.
std::shared_ptr<KernelObject> ReleaseHandle(HANDLE handle);

// Gives the table's memory back when no handle is open any more: a module
// calls it as it is unloaded, so loading and unloading it leaks nothing.
void ReleaseHandleTable();

}  // namespace posix
