// A view of an index chunk with its entries in an ordered map.
//
// The window holds an OpenDML super index ("indx"), a standard or field
// index ("ix##") or an old index ("idx1"). ParseIndex reads its entries into
// a map keyed by absolute file position; callers add, remove, merge, move and
// shift entries; WriteIndex writes them back into the same chunk, which keeps
// its size: slots past the entries are zeroed.
//
// Every read and write stays inside both the window and the chunk's own size
// field, whatever the index header claims. Index kinds (entry layout):
//   0 none, 1 old (idx1; 16 bytes), 2 timed (16), 3 standard (8),
//   4 field (12), 5 super (16).
#pragma once

#include <cstdint>
#include <map>

#include "riff/riff_chunk_base.h"

// One entry, independent of the on-disk kind.
struct IndexEntry {
  // Absolute file position: of the chunk's data for stream data, of the
  // chunk's first byte for an index chunk.
  uint64_t offset = 0;
  uint32_t size = 0;      // for an index chunk including its 8-byte header
  uint32_t flags = 0;     // AVIIF flags; 0x10 marks a key frame
  uint32_t duration = 0;  // super and timed entries
  uint32_t offset2 = 0;   // second field (field index)
  uint32_t chunkId = 0;
  uint16_t stream = 0xFFFF;  // from chunkId; 0xFFFF when it has none
};

enum IndexKind : uint32_t {
  kIndexNone = 0,
  kIndexOld = 1,
  kIndexTimed = 2,
  kIndexStandard = 3,
  kIndexField = 4,
  kIndexSuper = 5,
};

constexpr uint32_t kAviifKeyframe = 0x10;
constexpr uint32_t kAviifNoTime = 0x100;

// The kind of an "ix##" by its bIndexType and bIndexSubType.
uint32_t IndexKindOf(uint8_t indexType, uint8_t indexSubType);

class CRiffIndexBase : public CRiffChunkBase {
 public:
  explicit CRiffIndexBase(uint32_t n);
  CRiffIndexBase(unsigned char *begin, unsigned char *end);
  ~CRiffIndexBase() override;

  // Forgets the parsed chunk and the index type; the entries (and their
  // total) stay until ClearEntries.
  bool Reset() override;
  // Index chunks, "JUNK" and 0 only; on success the kind becomes 0.
  bool WriteHeader(RiffChunkInfo &info) override;
  bool CreateChunk(RiffChunkInfo &info) override;

  // Decodes one entry of the current kind from entry-size bytes at `raw`
  // into `entry` and stores it; an all-zero slot answers false.
  virtual bool ReadEntry(const unsigned char *raw, IndexEntry &entry);
  // Encodes `entry` into entry-size bytes at `raw`; false for kind 0, or an
  // entry the layout cannot hold (offset or size out of its range).
  virtual bool EncodeEntry(unsigned char *raw, const IndexEntry &entry);
  // Sets kind, entry size and the two types; false unless the window holds
  // an index chunk and the entry size holds the kind's layout.
  virtual bool SetIndexType(uint32_t kind, uint32_t entrySize, uint8_t indexType, uint8_t indexSubType);
  virtual bool GetIndexKind(uint32_t &value);
  virtual uint64_t GetEntryCount();
  virtual uint64_t GetTotalSize();
  // Whole entry slots in the chunk after its index header.
  virtual bool GetCapacity(uint32_t &count);
  virtual bool ClearEntries();
  // The entry at exactly `offset` as a chunk description (header null).
  virtual bool GetEntryChunkInfo(RiffChunkInfo &info, uint64_t offset);
  // The offset of the n-th entry in ascending order.
  virtual bool GetEntryOffset(uint64_t &offset, int32_t n);
  virtual bool RemoveEntry(uint64_t offset);
  // Adds or replaces the entry for the chunk in `chunk`'s window, found at
  // file position `offset`: stream data is indexed at its data (offset + 8),
  // an index chunk with its 8-byte header, and a super index entry takes
  // the common chunk id of the index it points at. One slot stays free: a
  // full index refuses.
  virtual bool AddEntry(uint64_t offset, CRiffChunkBase &chunk, uint32_t duration, uint32_t offset2,
                        uint32_t flags);
  // Adds delta to every entry's offset; total unchanged.
  virtual bool ShiftOffsets(int64_t delta);

  // Reads the window's index chunk into the map (with reset, replacing what
  // was held). Stops at nEntriesInUse, the end of the chunk or the window,
  // or the first all-zero slot (which answers false); entries read before a
  // failure stay.
  bool ParseIndex(bool reset);
  // Writes header and entries, in ascending order, into the chunk, then
  // zeros in every remaining slot. nEntriesInUse counts the entries that
  // fit; the chunk's size field is not changed.
  bool WriteIndex();
  // Copies other's entries with from <= offset <= to (-1: other's first or
  // last) that are not present here, up to this index's capacity (without
  // keep, after ClearEntries). Answers whether this index holds any entry.
  bool MergeRange(CRiffIndexBase &other, int64_t from, int64_t to, bool keep);
  // The same for other's entries of one stream; with move they leave other.
  bool MergeStream(CRiffIndexBase &other, uint16_t stream, bool keep, bool move);
  // Entries with from <= offset <= to (-1: first or last).
  bool CountRange(uint64_t &count, int64_t from, int64_t to);
  // The chunk id of the entry with the smallest offset (0 when empty); true
  // when every entry has it. False for kinds 0 and 1.
  bool GetCommonChunkId(uint32_t &id);

  uint64_t GetBase() const { return base; }
  uint32_t GetEntrySize() const { return entrySize; }
  uint8_t GetIndexType() const { return indexType; }
  uint8_t GetIndexSubType() const { return indexSubType; }

 private:
  typedef std::map<int64_t, IndexEntry> EntryMap;

  // Replaces or inserts, keeping total. False when memory runs out.
  bool Store(const IndexEntry &entry);
  // The first slot's offset from the window's start and the end of the
  // chunk's slots; false when there is no typed index chunk.
  bool SlotRange(size_t &first, size_t &limit);
  void Touched() { lookupValid = false; }
  // First and last key of a range given with -1 bounds.
  bool RangeKeys(const EntryMap &map, int64_t from, int64_t to, int64_t &lo, int64_t &hi) const;
  uint64_t LimitFor(uint64_t extra);

  uint32_t kind;
  uint64_t total;
  uint64_t base;
  uint32_t entrySize;
  uint8_t indexType;
  uint8_t indexSubType;
  EntryMap *entries;
  // Sequential GetEntryOffset calls walk on from the last answer.
  bool lookupValid;
  int32_t lookupIndex;
  EntryMap::const_iterator lookupAt;
};
