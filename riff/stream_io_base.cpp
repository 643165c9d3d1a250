/*
 * Keeps one byte range, owned or borrowed, and bounds the copies made through it. Allocating and
 * attaching install a window through SetWindow, which also rewinds the cursor; copies resolve
 * their address with GetPointer and move the cursor only on success. Step sizes and the chunk
 * search combine this window with the parsing hooks of the derived class.
 */
#include "riff/stream_io_base.h"

#include <cstring>

#include "platform/win32.h"

CStreamIOBase::CStreamIOBase(uint32_t n) : cursor(nullptr), begin(nullptr), end(nullptr), owned(false) {
  // No reset here: Reset is pure virtual, and the derived part does not exist yet while this
  // constructor runs.
  if (n != 0) AllocateBuffer(n, false);
}

CStreamIOBase::CStreamIOBase(unsigned char *first, unsigned char *last)
    : cursor(nullptr), begin(nullptr), end(nullptr), owned(false) {
  AttachBuffer(first, last, false);
}

CStreamIOBase::~CStreamIOBase() { ReleaseBuffer(); }

// Overwrites the pointers without freeing, so an owned block must be released or remembered by the
// caller first.
void CStreamIOBase::SetWindow(unsigned char *first, unsigned char *last, bool isOwned) {
  begin = first;
  end = last;
  cursor = first;
  owned = isOwned;
}

bool CStreamIOBase::AllocateBuffer(uint32_t n, bool reset) {
  if (n == 0) return false;
  if (!(owned && WindowLength() == n)) {
    ReleaseBuffer();
    auto *block = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), 0, n));
    if (block == nullptr) return false;
    SetWindow(block, block + n, true);
  }
  // Needed when the block is reused, since SetWindow did not run; the memset then clears old
  // contents as well as fresh heap memory.
  cursor = begin;
  memset(begin, 0, n);
  return reset ? Reset() : true;
}

bool CStreamIOBase::AttachBuffer(unsigned char *first, unsigned char *last, bool reset) {
  ReleaseBuffer();
  if (first > last) {
    unsigned char *swap = first;
    first = last;
    last = swap;
  }
  // Two nulls pass and leave the object without a window.
  if ((first == nullptr) != (last == nullptr)) return false;
  if (static_cast<uint64_t>(last - first) > 0xFFFFFFFFu) return false;
  SetWindow(first, last, false);
  return reset ? Reset() : true;
}

void CStreamIOBase::ReleaseBuffer() {
  if (owned && begin != nullptr) HeapFree(GetProcessHeap(), 0, begin);
  SetWindow(nullptr, nullptr, false);
}

bool CStreamIOBase::GetStart(unsigned char *&address) {
  if (!HasWindow()) return false;
  address = begin;
  return true;
}

bool CStreamIOBase::GetStepSize(uint32_t &size) {
  unsigned char *start = nullptr;
  unsigned char *next = nullptr;
  if (!GetStart(start) || !GetNextChunk(next)) return false;
  // Subtracts as integers; a next address below the start would wrap, hence the order check before
  // the step is used.
  uintptr_t step = reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(start);
  if (next < start || step > 0xFFFFFFFFu) return false;
  size = static_cast<uint32_t>(step);
  return true;
}

bool CStreamIOBase::GetHeaderSize(uint32_t &size) {
  unsigned char *start = nullptr;
  unsigned char *data = nullptr;
  if (!GetStart(start) || !GetDataStart(data) || data < start) return false;
  size = static_cast<uint32_t>(data - start);
  return true;
}

bool CStreamIOBase::FindChunk(uint32_t code, uint32_t &offset, uint32_t listCode) {
  if (!HasWindow()) return false;
  // Walk by narrowing the window; ownership stays with the whole block.
  unsigned char *first = begin;
  unsigned char *last = end;
  const bool wasOwned = owned;
  const size_t length = WindowLength();
  size_t o = 0;
  bool found = false;
  while (o < length) {
    // Marked as not owned because first + o may lie inside the heap block, which HeapFree could
    // not take. With steps of 24 and 40 bytes, o runs 0, 24, 64.
    SetWindow(first + o, last, false);
    Reset();
    if (IsType(code, listCode)) {
      found = true;
      break;
    }
    uint32_t step = 0;
    // A zero step would repeat the same chunk forever.
    if (!GetStepSize(step) || step == 0) break;
    o += step;
  }
  // Restores ownership too, or the block would leak; the cursor ends at the window's start.
  SetWindow(first, last, wasOwned);
  Reset();
  if (found) offset = static_cast<uint32_t>(o);
  return found;
}

uint32_t CStreamIOBase::GetSize(bool whole) {
  if (!HasWindow()) return 0;
  if (whole) return static_cast<uint32_t>(WindowLength());
  unsigned char *data = nullptr;
  if (!GetDataStart(data) || data < begin || data > end) return 0;
  return static_cast<uint32_t>(end - data);
}

unsigned char *CStreamIOBase::GetPointer(uint32_t offset) {
  if (offset == 0xFFFFFFFFu) return cursor;
  if (!HasWindow() || offset > WindowLength()) return nullptr;
  return begin + offset;
}

bool CStreamIOBase::ReadAt(void *destination, uint32_t n, uint32_t offset) {
  unsigned char *at = GetPointer(offset);
  // Compares n with the bytes left instead of forming at + n, which could overflow. Zero bytes at
  // a valid offset just moves the cursor.
  if (at == nullptr || at < begin || static_cast<size_t>(end - at) < n) return false;
  if (n != 0) {
    if (destination == nullptr) return false;
    memcpy(destination, at, n);
  }
  cursor = at + n;
  return true;
}

bool CStreamIOBase::WriteAt(const void *source, uint32_t n, uint32_t offset) {
  unsigned char *at = GetPointer(offset);
  if (at == nullptr || at < begin || static_cast<size_t>(end - at) < n) return false;
  if (n != 0) {
    if (source == nullptr) return false;
    // memmove lets the source overlap the destination, as when bytes shift within the window.
    memmove(at, source, n);
  }
  cursor = at + n;
  return true;
}
