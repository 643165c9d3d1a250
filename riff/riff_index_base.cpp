/*
 * Converts between the bytes of an AVI index chunk and a map of entries sorted by absolute file
 * offset. ParseIndex settles the kind, entry size and base, then feeds each slot to ReadEntry,
 * which stores it; WriteIndex goes the other way through EncodeEntry. Entries can also be added
 * one by one, shifted, or merged from another index. The map outlives Reset and header changes,
 * while `kind` does not, so a new index is written in the order WriteHeader, SetIndexType,
 * WriteIndex. Changes to the map must keep `total` equal to the sum of the entry sizes and be
 * announced with Touched.
 */
#include "riff/riff_index_base.h"

#include <cstring>
#include <new>

#include "platform/win32.h"
#include "util/byte_codec.h"

namespace {

// Laid out as longs per entry (2 bytes), sub-type (1), type (1), entries in use (4), chunk id (4),
// base offset (8) and 4 bytes written as zero.
constexpr size_t kIndexHeaderSize = 24;

// Bytes the kind's layout reads and writes in each entry.
uint32_t LayoutSize(uint32_t kind) {
  switch (kind) {
    case kIndexOld:
    case kIndexTimed:
    case kIndexSuper:
      return 16;
    case kIndexStandard:
      return 8;
    case kIndexField:
      return 12;
    default:
      return 0;
  }
}

// The old kind is left out: idx1 data begins with its first entry. The range test depends on the
// kinds from timed to super being numbered together.
bool HasIndexHeader(uint32_t kind) { return kind >= kIndexTimed && kind <= kIndexSuper; }

bool AllZero(const unsigned char *raw, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (raw[i] != 0) return false;
  }
  return true;
}

// The stored size word of kinds 2 to 4: bit 31 set for a non-key frame.
bool EncodeSize(const IndexEntry &entry, uint32_t &stored) {
  // Bit 31 is the non-key mark, so a size that already uses it cannot be stored. Size 0x1000
  // without the keyframe flag is stored as 0x80001000.
  if ((entry.size & 0x80000000u) != 0) return false;
  stored = entry.size | ((entry.flags & kAviifKeyframe) != 0 ? 0 : 0x80000000u);
  return true;
}

}  // namespace

// Maps the type and sub-type bytes of an index header to a kind. Type 1 with sub-type 1 gives
// field entries, type 1 with any other sub-type standard ones; types 2 to 0x7F need sub-type 0 and
// are timed.
uint32_t IndexKindOf(uint8_t indexType, uint8_t indexSubType) {
  if (indexType >= 0x80) return indexSubType >= 0x80 ? kIndexOld : kIndexNone;
  if (indexType == 0) return kIndexSuper;
  if (indexType == 1) return indexSubType == 1 ? kIndexField : kIndexStandard;
  return indexSubType == 0 ? kIndexTimed : kIndexNone;
}

// The map is allocated without throwing, so `entries` may be null for the object's whole life;
// methods that use it must test for that first.
CRiffIndexBase::CRiffIndexBase(uint32_t n)
    : CRiffChunkBase(n),
      kind(0),
      total(0),
      base(0),
      entrySize(0),
      indexType(0),
      indexSubType(0),
      entries(new (std::nothrow) EntryMap()),
      lookupValid(false),
      lookupIndex(0) {}

CRiffIndexBase::CRiffIndexBase(unsigned char *first, unsigned char *last)
    : CRiffChunkBase(first, last),
      kind(0),
      total(0),
      base(0),
      entrySize(0),
      indexType(0),
      indexSubType(0),
      entries(new (std::nothrow) EntryMap()),
      lookupValid(false),
      lookupIndex(0) {}

CRiffIndexBase::~CRiffIndexBase() {
  CRiffIndexBase::Reset();
  delete entries;
  entries = nullptr;
}

// The entries and `total` stay; ClearEntries drops those. This lets collected entries survive
// while the window is given a new header.
bool CRiffIndexBase::Reset() {
  kind = 0;
  base = 0;
  entrySize = 0;
  indexType = 0;
  indexSubType = 0;
  return CRiffChunkBase::Reset();
}

bool CRiffIndexBase::WriteHeader(RiffChunkInfo &info) {
  if (!IsIndexCode(info.code) && info.code != kCodeJunk && info.code != kCodeNone) return false;
  bool result = CRiffChunkBase::WriteHeader(info);
  // Kind 0 makes SlotRange fail, so the index has no slots and cannot be written until
  // SetIndexType is called.
  if (result) kind = 0;
  return result;
}

bool CRiffIndexBase::CreateChunk(RiffChunkInfo &) { return false; }

// Inserts the entry under its offset, or replaces the one already there. With a total of 300,
// replacing an entry of size 100 by one of size 40 gives 240.
bool CRiffIndexBase::Store(const IndexEntry &entry) {
  if (entries == nullptr) return false;
  Touched();
  int64_t key = static_cast<int64_t>(entry.offset);
  auto found = entries->find(key);
  if (found != entries->end()) {
    total -= found->second.size;
    found->second = entry;
  } else {
    try {
      // The insertion may throw for lack of memory. `total` is raised only after it, so a failure
      // leaves the sum right.
      entries->emplace(key, entry);
    } catch (...) {
      return false;
    }
  }
  total += entry.size;
  return true;
}

bool CRiffIndexBase::ReadEntry(const unsigned char *raw, IndexEntry &entry) {
  // Entries may be longer than the layout, in which case the surplus bytes are not decoded;
  // shorter ones would be read past their end.
  if (raw == nullptr || entrySize == 0 || entrySize < LayoutSize(kind) || kind == kIndexNone) return false;
  // A slot of zeros is an unused one, and the false answer ends ParseIndex's run there.
  if (AllZero(raw, entrySize)) return false;
  // ParseIndex passes the same object for each slot, so values of the previous slot must go.
  // chunkId is kept on purpose: except in the old kind it comes from the index header and not from
  // the slot.
  entry.offset = 0;
  entry.size = 0;
  entry.flags = 0;
  entry.duration = 0;
  bool sizeWord = false;
  switch (kind) {
    case kIndexOld:
      entry.chunkId = GetLE32(raw);
      entry.flags = GetLE32(raw + 4);
      entry.offset = GetLE32(raw + 8);
      entry.size = GetLE32(raw + 12);
      break;
    case kIndexTimed:
      entry.offset = GetLE64(raw);
      entry.size = GetLE32(raw + 8);
      entry.duration = GetLE32(raw + 12);
      sizeWord = true;
      break;
    case kIndexStandard:
      entry.offset = GetLE32(raw);
      entry.size = GetLE32(raw + 4);
      sizeWord = true;
      break;
    case kIndexField:
      entry.offset = GetLE32(raw);
      entry.size = GetLE32(raw + 4);
      entry.offset2 = GetLE32(raw + 8);
      sizeWord = true;
      break;
    case kIndexSuper:
      entry.offset = GetLE64(raw);
      entry.size = GetLE32(raw + 8);
      entry.duration = GetLE32(raw + 12);
      break;
    default:
      return false;
  }
  if (sizeWord) {
    // The stored mark is inverted: a clear bit 31 means a key frame. 0x80001000 is read as size
    // 0x1000 without the flag.
    if ((entry.size & 0x80000000u) == 0) entry.flags |= kAviifKeyframe;
    entry.size &= 0x7FFFFFFFu;
  }
  entry.offset += base;
  // Done per entry because old entries each carry their own id. An id without a stream number sets
  // the stream to 0xFFFF.
  ParseStreamNumber(entry.chunkId, entry.stream);
  return Store(entry);
}

// The inverse of ReadEntry for one slot. The checks all come before the first write, so a refused
// entry leaves `raw` untouched.
bool CRiffIndexBase::EncodeEntry(unsigned char *raw, const IndexEntry &entry) {
  if (raw == nullptr || kind == kIndexNone || entrySize < LayoutSize(kind) || LayoutSize(kind) == 0) return false;
  uint64_t rel = entry.offset - base;
  bool narrow = kind == kIndexOld || kind == kIndexStandard || kind == kIndexField;
  // These kinds hold a 32-bit offset relative to `base`. An offset below the base would have
  // wrapped in the subtraction, hence the separate comparison.
  if (narrow && (entry.offset < base || rel > 0xFFFFFFFFu)) return false;
  uint32_t stored = 0;
  if ((kind == kIndexTimed || kind == kIndexStandard || kind == kIndexField) && !EncodeSize(entry, stored)) {
    return false;
  }
  // Clears the bytes beyond the layout when entrySize is larger than what the kind fills in.
  memset(raw, 0, entrySize);
  switch (kind) {
    case kIndexOld:
      PutLE32(raw, entry.chunkId);
      PutLE32(raw + 4, entry.flags | kAviifNoTime);
      PutLE32(raw + 8, static_cast<uint32_t>(rel));
      PutLE32(raw + 12, entry.size);
      return true;
    case kIndexTimed:
      PutLE64(raw, rel);
      PutLE32(raw + 8, stored);
      PutLE32(raw + 12, entry.duration);
      return true;
    case kIndexStandard:
      PutLE32(raw, static_cast<uint32_t>(rel));
      PutLE32(raw + 4, stored);
      return true;
    case kIndexField:
      PutLE32(raw, static_cast<uint32_t>(rel));
      PutLE32(raw + 4, stored);
      PutLE32(raw + 8, entry.offset2);
      return true;
    case kIndexSuper:
      PutLE64(raw, rel);
      PutLE32(raw + 8, entry.size);
      PutLE32(raw + 12, entry.duration);
      return true;
    default:
      return false;
  }
}

bool CRiffIndexBase::SetIndexType(uint32_t newKind, uint32_t newEntrySize, uint8_t newType, uint8_t newSubType) {
  // The window must already hold an index id, so the header is written first; WriteHeader would
  // clear a kind set earlier. The entry size may exceed the layout but not fall short of it.
  if (!IsIndexChunk() || newKind > kIndexSuper || newEntrySize < LayoutSize(newKind)) return false;
  kind = newKind;
  entrySize = newEntrySize;
  indexType = newType;
  indexSubType = newSubType;
  return true;
}

bool CRiffIndexBase::GetIndexKind(uint32_t &value) {
  value = kind;
  return true;
}

uint64_t CRiffIndexBase::GetEntryCount() { return entries != nullptr ? entries->size() : 0; }

uint64_t CRiffIndexBase::GetTotalSize() { return total; }

// Finds the offsets between which entry slots lie. A super index of chunk size 88 has its first
// slot at 8 + 24 = 32 and its limit at 8 + 88 = 96, which makes 4 slots of 16 bytes.
bool CRiffIndexBase::SlotRange(size_t &first, size_t &limit) {
  if (kind == kIndexNone || kind > kIndexSuper || entrySize == 0) return false;
  RiffChunkInfo info;
  uint32_t d = 0;
  bool isList = false;
  if (!GetChunkInfo(info) || !GetDataOffset(d, isList) || isList) return false;
  first = d + (HasIndexHeader(kind) ? kIndexHeaderSize : 0);
  limit = ChunkLimit(info);
  // Callers subtract `first` from `limit` unsigned, so a chunk too short for its index header must
  // fail here.
  return first <= limit;
}

bool CRiffIndexBase::GetCapacity(uint32_t &count) {
  size_t first = 0;
  size_t limit = 0;
  if (!SlotRange(first, limit)) return false;
  count = static_cast<uint32_t>((limit - first) / entrySize);
  return true;
}

bool CRiffIndexBase::ClearEntries() {
  if (entries == nullptr) return false;
  Touched();
  entries->clear();
  total = 0;
  base = 0;
  return true;
}

// Describes an entry as if it were a chunk, from the map alone. `header` is null because no bytes
// stand behind it; `offset` must be the entry's exact key.
bool CRiffIndexBase::GetEntryChunkInfo(RiffChunkInfo &info, uint64_t offset) {
  if (entries == nullptr) return false;
  auto found = entries->find(static_cast<int64_t>(offset));
  if (found == entries->end()) return false;
  info.fourcc = found->second.chunkId;
  info.code = LookupFourccCode(found->second.chunkId);
  info.listCode = 0;
  info.size = found->second.size;
  info.header = nullptr;
  return true;
}

bool CRiffIndexBase::GetEntryOffset(uint64_t &offset, int32_t n) {
  if (entries == nullptr || n < 0 || static_cast<uint64_t>(n) >= entries->size()) return false;
  // The iterator of the last call is kept, so asking for 0, 1, 2 and so on costs one step each. A
  // smaller index starts again from the front, since the walk only goes forward.
  if (!lookupValid || lookupIndex > n) {
    lookupAt = entries->begin();
    lookupIndex = 0;
    lookupValid = true;
  }
  while (lookupIndex < n) {
    ++lookupAt;
    ++lookupIndex;
  }
  offset = lookupAt->second.offset;
  return true;
}

bool CRiffIndexBase::RemoveEntry(uint64_t offset) {
  if (entries == nullptr) return false;
  auto found = entries->find(static_cast<int64_t>(offset));
  if (found == entries->end()) return false;
  // Announced before the erase, because the iterator kept by GetEntryOffset may stand on this very
  // entry.
  Touched();
  total -= found->second.size;
  entries->erase(found);
  return true;
}

bool CRiffIndexBase::AddEntry(uint64_t offset, CRiffChunkBase &chunk, uint32_t duration, uint32_t offset2,
                              uint32_t flags) {
  if (entries == nullptr) return false;
  RiffChunkInfo info;
  if (!chunk.GetChunkInfo(info)) return false;
  IndexEntry entry;
  entry.offset = offset;
  entry.size = info.size;
  entry.flags = flags;
  entry.duration = duration;
  entry.offset2 = offset2;
  if (!chunk.GetFourcc(entry.chunkId)) return false;
  if (kind == kIndexSuper && chunk.IsIndexChunk()) {
    unsigned char *start = nullptr;
    if (!chunk.GetStart(start)) return false;
    // A super index lists other index chunks. The listed chunk is parsed into a temporary index
    // over the same bytes to learn which stream's chunks it covers.
    CRiffIndexBase held(start, start + chunk.GetSize(true));
    held.ParseIndex(true);
    uint32_t common = 0;
    // The answer is not tested: mixed ids leave the first entry's id in `common`, and an index
    // without entries leaves 0.
    held.GetCommonChunkId(common);
    entry.chunkId = common;
  }
  ParseStreamNumber(entry.chunkId, entry.stream);
  uint32_t capacity = 0;
  // While the window has slots, one is left free: with 4 slots a third entry is taken and a fourth
  // refused. Without a slot count there is no limit.
  if (GetCapacity(capacity) && entries->size() + 1 >= capacity) return false;
  uint32_t dataOffset = 0;
  bool isList = false;
  if (chunk.IsStreamData()) {
    if (!chunk.GetDataOffset(dataOffset, isList)) return false;
    // Stream chunks are recorded by where their data starts: a chunk at 1000 gets offset 1008 and
    // keeps its size.
    entry.offset += dataOffset;
  } else if (chunk.IsIndexChunk()) {
    if (!chunk.GetDataOffset(dataOffset, isList) || entry.size > 0xFFFFFFFFu - dataOffset) return false;
    // Index chunks are recorded by their first byte, with a size that covers the header too: 88
    // becomes 96. The check above keeps the sum within 32 bits.
    entry.size += dataOffset;
  }
  return Store(entry);
}

bool CRiffIndexBase::ShiftOffsets(int64_t delta) {
  if (entries == nullptr) return false;
  if (entries->empty() || delta == 0) return true;
  // Map keys cannot be changed in place, so a second map is built and swapped in only when
  // complete; a failure on the way leaves the entries as they were. Sizes do not change, so
  // `total` stays valid.
  EntryMap *shifted = new (std::nothrow) EntryMap();
  if (shifted == nullptr) return false;
  try {
    for (const auto &item : *entries) {
      IndexEntry entry = item.second;
      // Unsigned addition makes a negative delta subtract: 1000 with delta -100 wraps round to
      // 900.
      entry.offset += static_cast<uint64_t>(delta);
      shifted->emplace(static_cast<int64_t>(entry.offset), entry);
    }
  } catch (...) {
    delete shifted;
    return false;
  }
  Touched();
  delete entries;
  entries = shifted;
  return true;
}

// Without `reset` the new entries join those already held, and a kind that is already set wins
// over the type bytes of an "ix##" chunk.
bool CRiffIndexBase::ParseIndex(bool reset) {
  if (reset) {
    Reset();
    ClearEntries();
  }
  if (entries == nullptr) return false;
  RiffChunkInfo info;
  uint32_t d = 0;
  bool isList = false;
  if (!GetChunkInfo(info) || !GetDataOffset(d, isList) || isList) return false;
  const size_t chunkEnd = ChunkLimit(info);
  size_t runBegin = d;
  size_t runEnd = d;
  uint32_t chunkId = 0;
  if (info.code == kCodeIdx1) {
    kind = kIndexOld;
    entrySize = 16;
    base = 0;
    chunkId = MakeFourcc("    ");
    runEnd = chunkEnd;
  } else if (info.code == kCodeIndx || info.code == kCodeIx) {
    // The id alone makes an "indx" chunk a super index; its type bytes are kept for writing back
    // but do not choose the kind.
    if (info.code == kCodeIndx) kind = kIndexSuper;
    unsigned char header[kIndexHeaderSize];
    if (WindowLength() < kIndexHeaderSize || !ReadAt(header, kIndexHeaderSize, d)) return false;
    int16_t longs = static_cast<int16_t>(GetLE16(header));
    // Read as signed, so 0 and values from 0x8000 up are refused. A count of 4 longs gives 16-byte
    // entries.
    if (longs <= 0) return false;
    entrySize = static_cast<uint32_t>(longs) * 4;
    indexSubType = header[2];
    indexType = header[3];
    if (kind == kIndexNone) kind = IndexKindOf(indexType, indexSubType);
    uint32_t inUse = GetLE32(header + 4);
    chunkId = GetLE32(header + 8);
    // Only standard and field entries are relative; others are absolute.
    base = (kind == kIndexStandard || kind == kIndexField) ? GetLE64(header + 12) : 0;
    runBegin = d + kIndexHeaderSize;
    uint64_t claimed = static_cast<uint64_t>(runBegin) + static_cast<uint64_t>(entrySize) * inUse;
    // The entry count comes from the data and may claim more than the chunk holds, so the nearer
    // end is used. The product is 64-bit and cannot wrap.
    runEnd = claimed < chunkEnd ? static_cast<size_t>(claimed) : chunkEnd;
  } else {
    return false;
  }
  if (entrySize == 0) return false;
  IndexEntry entry;
  entry.chunkId = chunkId;
  entry.stream = 0xFFFF;
  bool result = true;
  // The first comparison protects the subtraction: in a chunk that ends inside its index header,
  // runBegin lies beyond runEnd. A partial slot at the end is not read.
  for (size_t at = runBegin; at <= runEnd && runEnd - at >= entrySize; at += entrySize) {
    result = ReadEntry(begin + at, entry);
    // Entries stored before the failing slot stay in the map, so a false result does not mean that
    // the index is empty.
    if (!result) break;
  }
  return result;
}

bool CRiffIndexBase::WriteIndex() {
  if (entries == nullptr || !IsIndexChunk()) return false;
  size_t first = 0;
  size_t limit = 0;
  if (!SlotRange(first, limit)) return false;
  uint32_t d = 0;
  bool isList = false;
  if (!GetDataOffset(d, isList)) return false;
  const uint64_t slots = (limit - first) / entrySize;
  if (HasIndexHeader(kind)) {
    if ((kind == kIndexStandard || kind == kIndexField) && !entries->empty()) {
      uint64_t smallest = static_cast<uint64_t>(entries->begin()->first);
      // Entries hold data offsets, so 8 less is the first chunk's header. With a smallest offset
      // of 0x100000008 the base is 0x100000000 and the first entry is stored as 8. It must be set
      // before the loop, since EncodeEntry subtracts it.
      base = smallest >= 8 ? smallest - 8 : smallest;
    }
    uint32_t common = 0;
    GetCommonChunkId(common);
    // When there are more entries than slots, those with the lowest offsets are written and the
    // header counts just these.
    uint64_t inUse = entries->size() < slots ? entries->size() : slots;
    unsigned char header[kIndexHeaderSize] = {};
    PutLE16(header, static_cast<uint16_t>(entrySize / 4));
    header[2] = indexSubType;
    header[3] = indexType;
    PutLE32(header + 4, static_cast<uint32_t>(inUse));
    PutLE32(header + 8, common);
    PutLE64(header + 12, (kind == kIndexStandard || kind == kIndexField) ? base : 0);
    if (!WriteAt(header, kIndexHeaderSize, d)) return false;
  }
  auto *scratch = static_cast<unsigned char *>(HeapAlloc(GetProcessHeap(), 0, entrySize));
  if (scratch == nullptr) return false;
  bool result = true;
  auto next = entries->begin();
  // Runs over the slots and not the entries, so that leftover slots are overwritten with zeros and
  // no old entry remains readable. A failure stops the loop with the earlier slots already
  // written.
  for (size_t at = first; limit - at >= entrySize; at += entrySize) {
    if (next != entries->end()) {
      result = EncodeEntry(scratch, next->second);
      ++next;
    } else {
      memset(scratch, 0, entrySize);
    }
    if (!result) break;
    result = WriteAt(scratch, entrySize, static_cast<uint32_t>(at));
    if (!result) break;
  }
  HeapFree(GetProcessHeap(), 0, scratch);
  return result;
}

// Turns a range into inclusive key bounds; -1 at either end means the first or last key of the
// map. An empty map has no such keys and answers false, which callers treat as an empty range.
bool CRiffIndexBase::RangeKeys(const EntryMap &map, int64_t from, int64_t to, int64_t &lo, int64_t &hi) const {
  if (map.empty()) return false;
  lo = from == -1 ? map.begin()->first : from;
  hi = to == -1 ? map.rbegin()->first : to;
  return true;
}

// The number of entries a merge may reach: the window's slots, or without slots enough for both
// maps together. `entries` must not be null here.
uint64_t CRiffIndexBase::LimitFor(uint64_t extra) {
  uint32_t capacity = 0;
  if (GetCapacity(capacity)) return capacity;
  return entries->size() + extra;
}

bool CRiffIndexBase::MergeRange(CRiffIndexBase &other, int64_t from, int64_t to, bool keep) {
  // Merging an index into itself is refused, since clearing or changing the map would destroy the
  // source during the walk.
  if (entries == nullptr || other.entries == nullptr || &other == this) return false;
  if (!keep) ClearEntries();
  int64_t lo = 0;
  int64_t hi = 0;
  if (!RangeKeys(*other.entries, from, to, lo, hi)) return true;
  const uint64_t limit = LimitFor(other.entries->size());
  for (auto it = other.entries->lower_bound(lo); it != other.entries->end() && it->first <= hi; ++it) {
    if (entries->size() >= limit) break;
    // An offset already present keeps its own entry, whereas Store alone would replace it.
    if (entries->count(it->first) == 0 && !Store(it->second)) break;
  }
  return !entries->empty();
}

bool CRiffIndexBase::MergeStream(CRiffIndexBase &other, uint16_t stream, bool keep, bool move) {
  if (entries == nullptr || other.entries == nullptr || &other == this) return false;
  if (!keep) ClearEntries();
  const uint64_t limit = LimitFor(other.entries->size());
  for (auto it = other.entries->begin(); it != other.entries->end();) {
    if (entries->size() >= limit) break;
    if (it->second.stream != stream) {
      ++it;
      continue;
    }
    // A failed Store leaves the loop before the erase below, so with `move` the entry is not lost
    // from the source.
    if (entries->count(it->first) == 0 && !Store(it->second)) break;
    if (move) {
      other.Touched();
      // The size is taken off while the iterator is still valid; erase then returns the next one.
      // An entry whose offset was already present here is removed from the source as well.
      other.total -= it->second.size;
      it = other.entries->erase(it);
    } else {
      ++it;
    }
  }
  return !entries->empty();
}

// Counts entries whose offsets lie in the range, both ends included. For keys 100, 200 and 300 the
// range 200 to -1 gives 2.
bool CRiffIndexBase::CountRange(uint64_t &count, int64_t from, int64_t to) {
  if (entries == nullptr) return false;
  count = 0;
  int64_t lo = 0;
  int64_t hi = 0;
  if (!RangeKeys(*entries, from, to, lo, hi)) return true;
  for (auto it = entries->lower_bound(lo); it != entries->end() && it->first <= hi; ++it) ++count;
  return true;
}

bool CRiffIndexBase::GetCommonChunkId(uint32_t &id) {
  if (entries == nullptr) return false;
  id = 0;
  // Old entries have an id each and no index header to hold a shared one.
  if (kind == kIndexNone || kind == kIndexOld) return false;
  if (entries->empty()) return true;
  id = entries->begin()->second.chunkId;
  for (const auto &item : *entries) {
    // `id` still holds the first entry's id when ids differ, which WriteIndex puts into the header
    // as it is.
    if (item.second.chunkId != id) return false;
  }
  return true;
}
