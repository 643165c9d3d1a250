// A window over bytes in memory, a cursor and bounded copies.
//
// The window [begin, end) is either owned (allocated on the process heap by
// the object, zero-filled, freed by it) or attached (the caller keeps the
// bytes alive while the object looks at them). No copy reads or writes
// outside the window; a refused copy leaves the bytes and the cursor as they
// were. Windows are at most 0xFFFFFFFF bytes long: offsets are 32-bit.
//
// The chunk-level operations (IsType .. GetDataStart) belong to a derived
// view; this base gives the window, the start and the sizes derived from
// them, and the document-order search FindChunk.
#pragma once

#include <cstddef>
#include <cstdint>

class CStreamIOBase {
 public:
  // An owned, zero-filled window of n bytes (no window when n is 0).
  explicit CStreamIOBase(uint32_t n);
  // Attached to [begin, end) (swapped when begin > end).
  CStreamIOBase(unsigned char *begin, unsigned char *end);
  virtual ~CStreamIOBase();

  CStreamIOBase(const CStreamIOBase &) = delete;
  CStreamIOBase &operator=(const CStreamIOBase &) = delete;

  // True when the chunk at the window's start has the chunk code `code` and,
  // unless `listCode` is 0xFFFFFFFF, the list type code `listCode`.
  virtual bool IsType(uint32_t code, uint32_t listCode) = 0;
  // Forgets what was parsed.
  virtual bool Reset() = 0;
  // The address of the next chunk in document order.
  virtual bool GetNextChunk(unsigned char *&address) = 0;
  // The address of the chunk's data.
  virtual bool GetDataStart(unsigned char *&address) = 0;
  // The window's first byte; false without a window.
  virtual bool GetStart(unsigned char *&address);
  // GetNextChunk minus GetStart; false when either fails or the step does
  // not fit 32 bits.
  virtual bool GetStepSize(uint32_t &size);
  // GetDataStart minus GetStart.
  virtual bool GetHeaderSize(uint32_t &size);
  // The offset, from the window's start, of the first chunk in document
  // order whose type matches (as IsType). The window is the same afterwards
  // and its parsed header forgotten.
  virtual bool FindChunk(uint32_t code, uint32_t &offset, uint32_t listCode);

  // An owned window of n zero bytes; keeps an owned block of that length.
  // n 0 or a failed allocation answers false (the latter with no window).
  // With `reset` answers Reset()'s result.
  bool AllocateBuffer(uint32_t n, bool reset);
  // Releases the current window and attaches [begin, end); false, with no
  // window, for a range over 0xFFFFFFFF bytes or with one null end.
  bool AttachBuffer(unsigned char *begin, unsigned char *end, bool reset);
  // Frees an owned window; no window afterwards.
  void ReleaseBuffer();

  // whole: the window's length; else from the data start to the end. 0
  // without a window or data start.
  uint32_t GetSize(bool whole);
  // begin + offset (the cursor for 0xFFFFFFFF); null past the end, which
  // itself is allowed.
  unsigned char *GetPointer(uint32_t offset);
  // Copies n bytes out of / into the window at GetPointer(offset); on
  // success the cursor moves past them.
  bool ReadAt(void *destination, uint32_t n, uint32_t offset);
  bool WriteAt(const void *source, uint32_t n, uint32_t offset);

 protected:
  size_t WindowLength() const { return static_cast<size_t>(end - begin); }
  bool HasWindow() const { return begin != nullptr; }
  // Sets the window without releasing the old one.
  void SetWindow(unsigned char *first, unsigned char *last, bool isOwned);

  unsigned char *cursor;
  unsigned char *begin;
  unsigned char *end;
  bool owned;
};
