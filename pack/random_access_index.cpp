/*
 * Scans a buffer once into lists of packs, video packets and access units, then answers questions
 * about single packs by binary search in them. Build feeds the followed stream's payloads to one
 * scanner, so the three lists share one coordinate, the count of payload bytes fed, beside their
 * offsets in the buffer. Entry builds the lists again when the pointer, the length or the pack
 * asked about doesn't match them. Contents are not compared, so a buffer refilled in place needs
 * Clear first.
 */
#include "pack/random_access_index.h"

#include <algorithm>

#include "media/mpeg_units.h"

// Dropping the pointer and length makes the next question scan again, even if the new buffer has
// the same address and size.
void CRandomAccessIndex::Clear() {
  data = nullptr;
  size = 0;
  packs.clear();
  packets.clear();
  units.clear();
  unitAwaitsPicture = false;
  openUnitOffset = 0;
}

void CRandomAccessIndex::Build(const uint8_t *bytes, size_t length, size_t first, VideoCodec codec,
                               uint8_t videoId) {
  Clear();
  data = bytes;
  size = length;
  CVideoAccessUnits scanner(codec);
  std::vector<AccessUnitStart> found;
  for (size_t p = first; p != kNoUnit;) {
    // The first entry may be a run of packets whose pack began earlier.
    const bool isPack = IsPackStartAt(data, size, p);
    PackVideo pack{p};
    // The fed count before and after the walk brackets the pack's video as a half-open range;
    // start equals end when the pack fed nothing.
    pack.start = scanner.Fed();
    pack.firstPacket = packets.size();
    const auto visit = [&](size_t pos) {
      if (data[pos + 3] != videoId) return true;
      const size_t payload = PacketPayloadStart(data, size, pos);
      const size_t unitLength = UnitLength(data, size, pos);
      const size_t end = unitLength > size - pos ? size : pos + unitLength;
      if (payload == kNoUnit) return true;
      // Noted before the scan, while the fed count is still the offset of this payload's first
      // byte.
      packets.push_back({scanner.Fed(), pos});
      scanner.Scan(data + payload, end - payload, &found);
      return true;
    };
    if (isPack) {
      WalkPackPackets(data, size, p, visit);
    } else {
      WalkPackets(data, size, p, visit);
    }
    pack.end = scanner.Fed();
    pack.packetCount = packets.size() - pack.firstPacket;
    packs.push_back(pack);
    // The pack noted here is the one being fed when the scanner reported the unit. The unit may
    // have opened earlier: one that opens in the pack at 0 and is reported during the pack at 2048
    // gets 2048.
    for (const AccessUnitStart &unit : found) units.push_back({unit, p});
    found.clear();
    p = FindPackStart(data, size, isPack ? PackWalkEnd(data, size, p) : PacketRunEnd(data, size, p));
  }
  // A unit can open in a packet before the one that completed it, so its packet is looked up by
  // stream offset.
  for (Unit &unit : units) unit.packet = PacketAt(unit.start.offset);
  unitAwaitsPicture = scanner.UnitAwaitsPicture();
  openUnitOffset = scanner.OpenUnitOffset();
}

size_t CRandomAccessIndex::PacketAt(uint64_t offset) const {
  // Finds the first packet fed after the offset and steps back one. With packets fed at 0, 2000
  // and 4000, offset 1999 gives the first and 2000 the second.
  auto after = std::upper_bound(packets.begin(), packets.end(), offset,
                                [](uint64_t at, const Packet &packet) { return at < packet.fed; });
  return after != packets.begin() ? std::prev(after)->at : 0;
}

const CRandomAccessIndex::PackVideo *CRandomAccessIndex::Entry(const uint8_t *bytes, size_t length, size_t pack,
                                                              VideoCodec codec, uint8_t videoId) {
  // Another buffer, or a pack the walk from the first question did not
  // reach: scanned from this pack on.
  const PackVideo *entry = bytes == data && length == size ? Find(pack) : nullptr;
  if (entry == nullptr) {
    Build(bytes, length, pack, codec, videoId);
    entry = Find(pack);
  }
  return entry;
}

const CRandomAccessIndex::PackVideo *CRandomAccessIndex::Find(size_t pack) const {
  // Relies on the packs being listed in rising buffer order. Only an exact match counts; an offset
  // between two entries gives null, and Entry then scans from there.
  auto it = std::lower_bound(packs.begin(), packs.end(), pack,
                             [](const PackVideo &entry, size_t at) { return entry.pack < at; });
  return it != packs.end() && it->pack == pack ? &*it : nullptr;
}

size_t CRandomAccessIndex::RandomAccessPacket(const uint8_t *bytes, size_t length, size_t pack, VideoCodec codec,
                                              uint8_t videoId, size_t lookAhead, bool *undecided) {
  *undecided = false;
  // Cleared up front, so that an answer of kNoUnit never leaves the refresh flag of an earlier
  // question standing.
  lastRefresh = false;
  const PackVideo *entry = Entry(bytes, length, pack, codec, videoId);
  if (entry == nullptr || entry->packetCount == 0) return kNoUnit;  // no video in this pack

  // Only pictures within the look-ahead tell; the first unit that opens
  // after this pack ends the look.
  const size_t limit = size - pack > lookAhead ? pack + lookAhead : size;
  // Skips units that opened before this pack, even those whose picture lies in it.
  auto unit = std::lower_bound(units.begin(), units.end(), entry->start,
                               [](const Unit &u, uint64_t offset) { return u.start.offset < offset; });
  // The limit is compared with the pack that told the unit, not with the picture's own offset. For
  // a pack at 10000 and a look-ahead of 65536, a unit told by the pack at 75000 counts and one
  // told at 75536 does not.
  for (; unit != units.end() && unit->toldAt < limit; ++unit) {
    if (unit->start.offset >= entry->end) return kNoUnit;
    if (!unit->start.randomAccess) continue;
    // The video packet of this pack in which the unit's first byte lies.
    size_t at = packets[entry->firstPacket].at;
    // The fed offsets rise, so the last packet that passes the test is the one holding the unit's
    // first byte.
    for (size_t i = entry->firstPacket; i < entry->firstPacket + entry->packetCount; ++i) {
      if (packets[i].fed <= unit->start.offset) at = packets[i].at;
    }
    lastRefresh = unit->start.refresh;
    return at;
  }
  // The bytes ended (not the look-ahead) while an access unit that opened
  // in this pack still waits for its picture: more bytes tell.
  *undecided = limit == size && unitAwaitsPicture && openUnitOffset >= entry->start && openUnitOffset < entry->end;
  return kNoUnit;
}

bool CRandomAccessIndex::RefreshBetween(size_t after, size_t limit) const {
  // Works on the lists of the last scan and scans nothing itself; with no units listed the answer
  // is false.
  return std::any_of(units.begin(), units.end(), [&](const Unit &unit) {
    return unit.start.refresh && unit.packet > after && unit.packet <= limit;
  });
}

std::vector<CRandomAccessIndex::RandomAccessAt> CRandomAccessIndex::RandomAccessPackets(const uint8_t *bytes,
                                                                                      size_t length, size_t pack,
                                                                                      VideoCodec codec,
                                                                                      uint8_t videoId) {
  std::vector<RandomAccessAt> found;
  const PackVideo *entry = Entry(bytes, length, pack, codec, videoId);
  if (entry == nullptr || entry->packetCount == 0) return found;
  auto unit = std::lower_bound(units.begin(), units.end(), entry->start,
                               [](const Unit &u, uint64_t offset) { return u.start.offset < offset; });
  for (; unit != units.end() && unit->start.offset < entry->end; ++unit) {
    if (unit->start.randomAccess) found.push_back({unit->packet, unit->start.refresh, false});
  }
  // The unit still open at the buffer's end has no picture yet, so it is added from the scanner's
  // closing state, with refresh false because nothing has shown it to be one.
  if (unitAwaitsPicture && openUnitOffset >= entry->start && openUnitOffset < entry->end) {
    found.push_back({PacketAt(openUnitOffset), false, true});
  }
  return found;
}
