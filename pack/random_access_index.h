// The access units of the followed video stream in one buffer of packs,
// scanned once: where each begins, whether a decoder can start there, and
// the pack whose bytes told it. The split asks it pack by pack while the
// boundary is near; each answer is what a scan from that pack on, as far as
// the look-ahead, would give, without scanning the same bytes again for
// every pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/access_unit.h"

class CRandomAccessIndex {
 public:
  // Forgets the buffer scanned last (a new buffer is coming).
  void Clear();

  // The video packet where an access unit a decoder can start from opens in
  // the pack at `pack` of `data` (`size` bytes; or, for the first question
  // about a buffer, in the packets from `pack` on, those of a pack begun in
  // an earlier write), its picture seen within
  // `lookAhead` bytes of the pack; kNoUnit when none does. `undecided` tells
  // that one opened in the pack but the buffer ended before its picture.
  // The first question about a buffer scans it from that pack to its end.
  size_t RandomAccessPacket(const uint8_t *data, size_t size, size_t pack, VideoCodec codec, uint8_t videoId,
                            size_t lookAhead, bool *undecided);
  // Whether the unit RandomAccessPacket answered last is a refresh
  // (AccessUnitStart::refresh).
  bool LastIsRefresh() const { return lastRefresh; }
  // Whether a refresh point opens in a video packet of the last buffer
  // asked about that lies after `after` and at or before `limit`.
  bool RefreshBetween(size_t after, size_t limit) const;

  // One access unit a decoder can start from: the video packet in which it
  // opens, whether it is a refresh, and whether its picture lies beyond the
  // buffer (it opened with a header, so it may turn out to be one).
  struct RandomAccessAt {
    size_t packet;
    bool refresh;
    bool undecided;
  };
  // Every random-access unit that opens in the pack at `pack` (asked as
  // RandomAccessPacket asks), in buffer order, with the whole buffer in
  // sight: none is passed over for the look-ahead or for the first one of
  // the pack. The last entry may be undecided.
  std::vector<RandomAccessAt> RandomAccessPackets(const uint8_t *data, size_t size, size_t pack, VideoCodec codec,
                                                  uint8_t videoId);

 private:
  struct Packet {
    uint64_t fed;  // stream offset of its payload's first byte
    size_t at;     // its offset in the buffer
  };
  struct PackVideo {
    size_t pack;
    uint64_t start = 0;  // stream offsets of its video payload
    uint64_t end = 0;
    size_t firstPacket = 0;  // its video packets in `packets`
    size_t packetCount = 0;
  };
  struct Unit {
    AccessUnitStart start;
    size_t toldAt;  // the pack whose bytes held its picture
    size_t packet = 0;  // the video packet in which it opens
  };

  void Build(const uint8_t *data, size_t size, size_t first, VideoCodec codec, uint8_t videoId);
  const PackVideo *Find(size_t pack) const;
  // The pack's entry, the buffer scanned first when it is another one or
  // the pack lies before the walk of the first question.
  const PackVideo *Entry(const uint8_t *data, size_t size, size_t pack, VideoCodec codec, uint8_t videoId);
  // The last video packet whose payload begins at or before stream offset
  // `offset` (0 when none does).
  size_t PacketAt(uint64_t offset) const;

  const uint8_t *data = nullptr;
  size_t size = 0;
  std::vector<PackVideo> packs;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  bool unitAwaitsPicture = false;
  uint64_t openUnitOffset = 0;
  bool lastRefresh = false;
};
