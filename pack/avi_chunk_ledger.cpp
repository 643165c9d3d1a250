/*
 * Keeps the data chunks in one list ordered by logical position and answers range questions by
 * binary search. Add and the two Note calls only append while the stream passes. Prepare must then
 * run before any lookup except Resize, because the searches assume ascending positions and do not
 * check for them. ApplyIndexFlags follows Prepare and has to come before key flags are read.
 */
#include "pack/avi_chunk_ledger.h"

#include <algorithm>

bool CAviChunkLedger::Add(int64_t position, uint32_t size, uint16_t stream, uint32_t fourcc, bool key) {
  // A stream number that is not kept still reports success, as false stands for memory running
  // out.
  if (stream >= kLedgerStreams) return true;
  // An equal position clears the flag too, so that a repeated chunk makes Prepare do its work.
  if (!items.empty() && items.back().position >= position) sorted = false;
  try {
    items.push_back({position, size, stream, key, fourcc});
  } catch (...) {
    return false;
  }
  return true;
}

void CAviChunkLedger::Prepare() {
  if (sorted) return;
  std::stable_sort(items.begin(), items.end(),
                   [](const Item &a, const Item &b) { return a.position < b.position; });
  // Of equal positions the stable sort keeps the sightings in order; the
  // last one stands.
  size_t kept = 0;
  // Compacts in place: positions 100, 100, 300 skip the first entry, move the second to slot 0 and
  // the third to slot 1, and leave two. The write slot never passes the read slot, so no unread
  // entry is overwritten.
  for (size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].position == items[i].position) continue;
    items[kept++] = items[i];
  }
  items.resize(kept);
  sorted = true;
}

void CAviChunkLedger::Clear() {
  items.clear();
  sorted = true;
  // Noted flags go with the chunks, or they would mark chunks of the next stream.
  standardFlags.clear();
  oldFlags.clear();
}

bool CAviChunkLedger::Resize(int64_t position, uint32_t size) {
  // Searching from the back needs no sorted list and meets the latest sighting first, the one
  // Prepare will keep.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->position == position) {
      it->size = size;
      return true;
    }
  }
  return false;
}

bool CAviChunkLedger::SizeAt(int64_t position, uint32_t &size) const {
  auto it = std::lower_bound(items.begin(), items.end(), position,
                             [](const Item &item, int64_t value) { return item.position < value; });
  if (it == items.end() || it->position != position) return false;
  size = it->size;
  return true;
}

void CAviChunkLedger::Tally(int64_t from, int64_t to, uint64_t counts[kLedgerStreams],
                            uint64_t bytes[kLedgerStreams]) const {
  for (uint32_t s = 0; s < kLedgerStreams; ++s) counts[s] = bytes[s] = 0;
  auto it = std::lower_bound(items.begin(), items.end(), from,
                             [](const Item &item, int64_t value) { return item.position < value; });
  for (; it != items.end() && it->position < to; ++it) {
    // Add keeps only streams below kLedgerStreams, so this index stays inside both arrays.
    ++counts[it->stream];
    bytes[it->stream] += it->size;
  }
}

uint64_t CAviChunkLedger::CountRange(int64_t from, int64_t to, int32_t stream) const {
  uint64_t count = 0;
  auto it = std::lower_bound(items.begin(), items.end(), from,
                             [](const Item &item, int64_t value) { return item.position < value; });
  for (; it != items.end() && it->position < to; ++it) {
    if (stream < 0 || it->stream == stream) ++count;
  }
  return count;
}

bool CAviChunkLedger::DropCutChunk(int64_t end, int64_t &position) {
  auto it = std::lower_bound(items.begin(), items.end(), end,
                             [](const Item &item, int64_t value) { return item.position < value; });
  if (it == items.begin()) return false;
  --it;
  // The 8 bytes are the chunk's id and size field. With end 1000, a chunk at 900 with 92 data
  // bytes ends exactly there and stays; with 93 it is dropped.
  if (it->position + 8 + static_cast<int64_t>(it->size) <= end) return false;
  position = it->position;
  items.erase(it);
  return true;
}

bool CAviChunkLedger::DropLast(int64_t from, int64_t to, int64_t &position) {
  auto it = std::lower_bound(items.begin(), items.end(), to,
                             [](const Item &item, int64_t value) { return item.position < value; });
  if (it == items.begin() || (it - 1)->position < from) return false;
  --it;
  position = it->position;
  // Erasing keeps the order, so no new Prepare is needed.
  items.erase(it);
  return true;
}

void CAviChunkLedger::Collect(int64_t from, int64_t to, std::vector<AviLedgerChunk> &out) const {
  out.clear();
  auto it = std::lower_bound(items.begin(), items.end(), from,
                             [](const Item &item, int64_t value) { return item.position < value; });
  for (; it != items.end() && it->position < to; ++it) out.push_back(*it);
}


bool CAviChunkLedger::NoteStandardIndexFlag(int64_t position, bool key) {
  try {
    standardFlags.emplace_back(position, key);
  } catch (...) {
    return false;
  }
  return true;
}

bool CAviChunkLedger::NoteOldIndexFlag(uint32_t offset, bool key) {
  try {
    oldFlags.push_back({offset, key});
  } catch (...) {
    return false;
  }
  return true;
}

CAviChunkLedger::Item *CAviChunkLedger::Find(int64_t position) {
  auto it = std::lower_bound(items.begin(), items.end(), position,
                             [](const Item &item, int64_t value) { return item.position < value; });
  // The pointer leads into the list and holds only until entries are added or removed.
  return it != items.end() && it->position == position ? &*it : nullptr;
}

void CAviChunkLedger::ApplyIndexFlags(int64_t moviId) {
  int64_t base = moviId;
  // The first entry decides for all. With moviId 2056, a first offset of 4 finds a chunk at 2060
  // and the base stays; a first offset of 2060 finds none at 4116 but one at 2060, so the base
  // becomes 0. If neither finds one, moviId stays.
  if (!oldFlags.empty() && Find(base + oldFlags.front().offset) == nullptr &&
      Find(oldFlags.front().offset) != nullptr) {
    base = 0;
  }
  for (const OldIndexFlag &flag : oldFlags) {
    if (Item *item = Find(base + flag.offset)) item->key = flag.key;
  }
  // The standard indexes are the newer of the two: their word stands.
  for (const auto &[position, key] : standardFlags) {
    if (Item *item = Find(position)) item->key = key;
  }
}
