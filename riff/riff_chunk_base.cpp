/*
 * Parses the chunk header at the window's start into `parsed` and answers questions about the
 * chunk from that copy. GetChunkInfo fills the copy on demand, and the data, extent and stepping
 * methods go through it, so one parse serves many calls. The methods that rewrite the header
 * fields through WriteAt bring `parsed` up to date themselves. The Is... tests built on FreshCode
 * bypass the copy and look at the window's bytes as they are now.
 */
#include "riff/riff_chunk_base.h"

#include <cstring>

#include "util/byte_codec.h"

// The qualified call runs this class's Reset; a derived override could not be reached from a base
// constructor anyway.
CRiffChunkBase::CRiffChunkBase(uint32_t n) : CStreamIOBase(n) { CRiffChunkBase::Reset(); }

CRiffChunkBase::CRiffChunkBase(unsigned char *first, unsigned char *last) : CStreamIOBase(first, last) {
  CRiffChunkBase::Reset();
}

CRiffChunkBase::~CRiffChunkBase() { CRiffChunkBase::Reset(); }

bool CRiffChunkBase::Reset() {
  parsed = RiffChunkInfo();
  return true;
}

bool CRiffChunkBase::GetChunkInfo(RiffChunkInfo &info) {
  // A header parsed for a window that started elsewhere is stale.
  if (parsed.header == nullptr || parsed.header != begin) {
    if (!HasWindow() || WindowLength() < 8) return false;
    RiffChunkInfo found;
    found.header = begin;
    found.code = LookupChunkCode(begin);
    found.fourcc = GetLE32(begin);
    // An unrecognised id keeps size 0 and only its fourcc is recorded, so stepping from it starts
    // its search 8 bytes on instead of trusting the bytes in the size field.
    if (found.code != kCodeNone) {
      found.size = GetLE32(begin + 4);
      // With fewer than 12 bytes the type cannot be read; listCode stays 0 and the list is treated
      // like a plain chunk.
      if (IsListCode(found.code) && WindowLength() >= 12) found.listCode = LookupChunkCode(begin + 8);
    }
    parsed = found;
  }
  info = parsed;
  return true;
}

// A listCode of 0xFFFFFFFF accepts any list type.
bool CRiffChunkBase::IsType(uint32_t code, uint32_t listCode) {
  RiffChunkInfo info;
  if (!GetChunkInfo(info)) return false;
  return info.code == code && (listCode == 0xFFFFFFFFu || info.listCode == listCode);
}

bool CRiffChunkBase::GetData(unsigned char *&address, bool &isList) {
  RiffChunkInfo info;
  if (!GetChunkInfo(info)) return false;
  isList = info.listCode != 0;
  address = begin + (isList ? 12 : 8);
  return true;
}

bool CRiffChunkBase::GetDataOffset(uint32_t &offset, bool &isList) {
  unsigned char *data = nullptr;
  if (!GetData(data, isList)) return false;
  offset = static_cast<uint32_t>(data - begin);
  return true;
}

bool CRiffChunkBase::GetDataStart(unsigned char *&address) {
  bool isList = false;
  return GetData(address, isList);
}

bool CRiffChunkBase::GetNextChunk(unsigned char *&address) {
  RiffChunkInfo info;
  if (!GetChunkInfo(info)) return false;
  // The candidate may lie far past the window: it is computed as a number
  // and only turned into an address that is read when it is inside.
  uintptr_t start = reinterpret_cast<uintptr_t>(info.header);
  // For a chunk of size 5 the candidate is offset 13. If that is a zero pad byte, the search below
  // finds no id there and goes on to offset 14.
  uintptr_t candidate = start + 8 + static_cast<uintptr_t>(info.size);
  if (info.listCode != 0) {
    unsigned char *data = nullptr;
    bool isList = false;
    if (GetData(data, isList) && isList) candidate = reinterpret_cast<uintptr_t>(data);
  }
  address = reinterpret_cast<unsigned char *>(candidate);
  uintptr_t first = reinterpret_cast<uintptr_t>(begin);
  uintptr_t last = reinterpret_cast<uintptr_t>(end);
  if (!HasWindow() || candidate < first || candidate >= last) return true;
  // An id needs four bytes, so the search stops when fewer remain. Subtracting from `last` avoids
  // forming an address beyond the window.
  for (uintptr_t at = candidate; last - at >= 4; ++at) {
    if (LookupChunkCode(begin + (at - first)) != kCodeNone) {
      address = begin + (at - first);
      return true;
    }
  }
  return false;
}

bool CRiffChunkBase::WriteHeader(RiffChunkInfo &info) {
  const char *text = GetChunkFourcc(info.code);
  if (text == nullptr || !HasWindow() || WindowLength() < 8) return false;
  if (WindowLength() - 8 > 0xFFFFFFFFu) return false;
  unsigned char field[4];
  // The text is copied at once because GetChunkFourcc returns a shared slot that later calls
  // reuse.
  memcpy(field, text, 4);
  if (!WriteAt(field, 4, 0)) return false;
  info.size = static_cast<uint32_t>(WindowLength() - 8);
  PutLE32(field, info.size);
  if (!WriteAt(field, 4, 4)) return false;
  bool result = true;
  if (IsListCode(info.code) && WindowLength() >= 12) {
    const char *type = GetChunkFourcc(info.listCode);
    // List code 0 has the blank text, so the type becomes four blanks. A code without text leaves
    // the type bytes in the window as they were.
    if (type != nullptr) {
      memcpy(field, type, 4);
      result = WriteAt(field, 4, 8);
    }
  }
  info.header = begin;
  // The caller's fourcc is taken over unchanged, and IsStream reads the stream number from it, so
  // it must agree with `code`.
  parsed = info;
  return result;
}

bool CRiffChunkBase::CreateChunk(RiffChunkInfo &info) {
  RiffChunkInfo list;
  if (!GetChunkInfo(list) || !IsListCode(list.code) || list.listCode == 0) return false;
  // 20 is the list's 12-byte header plus the child's 8. A window of 100 bytes gives a child at
  // offset 12 with size 80.
  if (WindowLength() < 20) return false;
  const char *text = GetChunkFourcc(info.code);
  if (text == nullptr) return false;
  unsigned char field[8];
  memcpy(field, text, 4);
  uint32_t size = static_cast<uint32_t>(WindowLength() - 20);
  PutLE32(field + 4, size);
  if (!WriteAt(field, 8, 12)) return false;
  info.header = begin + 12;
  info.size = size;
  return true;
}

bool CRiffChunkBase::GetExtent(uint32_t &extent) {
  RiffChunkInfo info;
  if (!GetChunkInfo(info) || info.code == kCodeNone) return false;
  if (IsListCode(info.code)) return GetStepSize(extent);
  // Sizes above 0xFFFFFFF7 would wrap when the 8 header bytes are added.
  if (info.size > 0xFFFFFFFFu - 8) return false;
  extent = 8 + info.size;
  return true;
}

bool CRiffChunkBase::GetFourcc(uint32_t &fourcc) {
  if (!HasWindow() || WindowLength() < 8) return false;
  fourcc = GetLE32(begin);
  return true;
}

bool CRiffChunkBase::SetChunkSize(int64_t start, int64_t stop) {
  RiffChunkInfo info;
  if (!GetChunkInfo(info) || info.code == kCodeNone) return false;
  if (stop < start) return false;
  // The unsigned subtraction cannot overflow even for extreme signed positions. Start 100 and stop
  // 150 give 50, stored as 42.
  uint64_t value = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
  if (value > 8) value -= 8;
  if (value > 0xFFFFFFFFu) return false;
  unsigned char field[4];
  PutLE32(field, static_cast<uint32_t>(value));
  if (!WriteAt(field, 4, 4)) return false;
  // WriteAt does not refresh the parsed header, so without this GetChunkInfo would go on answering
  // the old size.
  parsed.size = static_cast<uint32_t>(value);
  return true;
}

int64_t CRiffChunkBase::FreshCode() {
  if (!HasWindow() || WindowLength() < 8) return -1;
  return LookupChunkCode(begin);
}

// The -1 of a short window becomes 0xFFFFFFFF in the cast, which belongs to none of the code
// groups.
bool CRiffChunkBase::IsList() { return IsListCode(static_cast<uint32_t>(FreshCode())); }
bool CRiffChunkBase::IsKnown() { return FreshCode() > 0; }
bool CRiffChunkBase::IsStreamData() { return IsStreamDataCode(static_cast<uint32_t>(FreshCode())); }
bool CRiffChunkBase::IsStreamFormat() { return FreshCode() == kCodeStrf; }
bool CRiffChunkBase::IsHeaderChunk() { return IsHeaderCode(static_cast<uint32_t>(FreshCode())); }
bool CRiffChunkBase::IsIndexChunk() { return IsIndexCode(static_cast<uint32_t>(FreshCode())); }

bool CRiffChunkBase::IsStream(uint16_t number) {
  RiffChunkInfo info;
  uint16_t found = 0;
  return GetChunkInfo(info) && ParseStreamNumber(info.fourcc, found) && found == number;
}

size_t CRiffChunkBase::ChunkLimit(const RiffChunkInfo &info) const {
  // Added in 64 bits, since 8 plus a size near 0xFFFFFFFF would wrap in 32 and give a tiny limit.
  uint64_t chunkEnd = 8 + static_cast<uint64_t>(info.size);
  return chunkEnd < WindowLength() ? static_cast<size_t>(chunkEnd) : WindowLength();
}
