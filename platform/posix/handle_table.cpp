#include "platform/posix/handle.h"

#include <mutex>
#include <new>
#include <vector>

namespace posix {
namespace {

// Handle values: (generation << 32) | ((index + 1) << 2). Windows handles are
// multiples of four too; null and INVALID_HANDLE_VALUE never occur.
struct Entry {
  std::shared_ptr<KernelObject> object;
  uint32_t generation = 1;
};

struct HandleTable {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::vector<uint32_t> freeEntries;
};

// The table outlives every static destructor of the program or module that
// holds it; a module gives it back when it is unloaded (ReleaseHandleTable).
HandleTable *&TableSlot() {
  static HandleTable *table = new HandleTable;
  return table;
}

HandleTable &Table() {
  HandleTable *&table = TableSlot();
  if (table == nullptr) table = new HandleTable;  // a handle made after the release
  return *table;
}

HANDLE ValueOf(uint32_t index, uint32_t generation) {
  uint64_t value = (static_cast<uint64_t>(generation) << 32) | ((static_cast<uint64_t>(index) + 1) << 2);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// The entry a handle value names, when it is live; null otherwise.
Entry *Find(HandleTable &table, HANDLE handle) {
  uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  uint64_t low = value & 0xFFFFFFFFu;
  if (low == 0 || (low & 3u) != 0) return nullptr;
  uint64_t index = (low >> 2) - 1;
  if (index >= table.entries.size()) return nullptr;
  Entry &entry = table.entries[index];
  if (entry.object == nullptr || entry.generation != static_cast<uint32_t>(value >> 32)) return nullptr;
  return &entry;
}

}  // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object) {
  if (object == nullptr) return nullptr;
  HandleTable &table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  try {
    uint32_t index;
    if (!table.freeEntries.empty()) {
      index = table.freeEntries.back();
      table.freeEntries.pop_back();
    } else {
      if (table.entries.size() >= 0x3FFFFFFFu) return nullptr;
      table.entries.emplace_back();
      index = static_cast<uint32_t>(table.entries.size() - 1);
    }
    Entry &entry = table.entries[index];
    entry.object = std::move(object);
    return ValueOf(index, entry.generation);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

std::shared_ptr<KernelObject> ObjectOf(HANDLE handle, HandleKind kind) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable &table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  Entry *entry = Find(table, handle);
  if (entry == nullptr || entry->object->kind != kind) return nullptr;
  return entry->object;
}

std::shared_ptr<KernelObject> ReleaseHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HandleTable &table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  Entry *entry = Find(table, handle);
  if (entry == nullptr) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(entry->object);
  entry->object = nullptr;
  // The next handle of this entry differs from every earlier one (0 is skipped).
  if (++entry->generation == 0) entry->generation = 1;
  try {
    table.freeEntries.push_back(static_cast<uint32_t>(entry - table.entries.data()));
  } catch (const std::bad_alloc &) {
    // The entry is lost for reuse; the handle is still closed.
  }
  return object;
}

void ReleaseHandleTable() {
  HandleTable *&table = TableSlot();
  if (table == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(table->mutex);
    for (const Entry &entry : table->entries) {
      if (entry.object != nullptr) return;  // a handle is still open: it keeps the table
    }
  }
  delete table;
  table = nullptr;
}

}  // namespace posix
