// Every stream data chunk of an AVI stream, as the chunk walk saw it pass:
// logical position of its first byte, data size and stream number.
//
// The rebuild counts each volume's frames and bytes per stream from here,
// so a volume's header counts are right even where no standard index lists
// its chunks (a multiplexer that writes its indexes once per RIFF form, or
// an AVI 1.0 file whose only index is blanked on the way in). 24 bytes per
// chunk; appending in stream order keeps the list sorted.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

constexpr uint32_t kLedgerStreams = 8;

// One data chunk as the walk saw it: logical position, data size, stream
// number, its id and whether it can start playback (a key frame, any audio).
struct AviLedgerChunk {
  int64_t position;
  uint32_t size;
  uint16_t stream;
  bool key;
  uint32_t fourcc;
};

class CAviChunkLedger {
 public:
  // False when memory runs out. Chunks of stream numbers from
  // kLedgerStreams on are not kept.
  bool Add(int64_t position, uint32_t size, uint16_t stream, uint32_t fourcc = 0, bool key = true);
  // Sorts by position; a chunk seen more than once is kept once (the last
  // sighting).
  void Prepare();
  void Clear();
  // The chunk at `position` (the latest sighting) has `size` bytes of data
  // after all; false when the ledger does not hold it.
  bool Resize(int64_t position, uint32_t size);
  // The data size of the chunk at `position`; false when not held. Needs
  // Prepare.
  bool SizeAt(int64_t position, uint32_t &size) const;
  uint64_t Count() const { return items.size(); }

  // Chunks and data bytes per stream whose position lies in [from, to).
  // Needs Prepare after the last Add.
  void Tally(int64_t from, int64_t to, uint64_t counts[kLedgerStreams],
             uint64_t bytes[kLedgerStreams]) const;
  // Chunks in [from, to) of one stream, or of all streams with -1.
  uint64_t CountRange(int64_t from, int64_t to, int32_t stream) const;
  // The chunk that begins before `end` but whose data runs past it (a
  // write cut short by a full disk): true with its position, which is then
  // no longer counted. Needs Prepare.
  bool DropCutChunk(int64_t end, int64_t &position);
  // The last chunk whose position lies in [from, to) no longer counts:
  // true with its position. Needs Prepare.
  bool DropLast(int64_t from, int64_t to, int64_t &position);
  // The chunks whose position lies in [from, to), in order. Needs Prepare.
  void Collect(int64_t from, int64_t to, std::vector<AviLedgerChunk> &out) const;

  // Key-frame flags from the multiplexer's own indexes, which stand over
  // the codec's: a standard index entry names its chunk by logical
  // position, an "idx1" entry by an offset counted from the first movi
  // list's id (or, in some files, from the file's start). False when memory
  // runs out (the flag is not kept).
  bool NoteStandardIndexFlag(int64_t position, bool key);
  bool NoteOldIndexFlag(uint32_t offset, bool key);
  // After Prepare: gives every chunk an index entry names that entry's
  // flag; "idx1" offsets count from `moviId` unless its first entry names
  // no chunk so and does from 0.
  void ApplyIndexFlags(int64_t moviId);

 private:
  using Item = AviLedgerChunk;
  Item *Find(int64_t position);
  struct OldIndexFlag {
    uint32_t offset;
    bool key;
  };
  std::vector<Item> items;
  bool sorted = true;
  std::vector<std::pair<int64_t, bool>> standardFlags;
  std::vector<OldIndexFlag> oldFlags;
};
