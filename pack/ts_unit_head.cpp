/*
 * Walks the raw bytes of a video access unit from start code to start code and judges it by the
 * units ahead of its first picture. ReadUnitHead picks one reader per codec; the H.264 and HEVC
 * readers and ParameterSetsOf share ForEachNal, whose callback returns false to end the walk.
 * Nothing is kept between calls, so a caller with more bytes passes the head again from its
 * beginning.
 */
#include "pack/ts_unit_head.h"

namespace {

// The next 00 00 01 at or after `from`; `size` when none.
size_t NextStartCode(const uint8_t *data, size_t size, size_t from) {
  for (size_t at = from; at + 3 <= size; ++at) {
    // A third byte above 1 rules out a start code at this offset and the next two, so with the
    // loop's own increment the scan moves three bytes.
    if (data[at + 2] > 1) {
      at += 2;
    } else if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
      return at;
    }
  }
  return size;
}

// Exp-Golomb reading of the first bits of a slice header (emulation
// prevention bytes do not occur this early in practice).
class BitReader {
 public:
  BitReader(const uint8_t *d, size_t s) : data(d), size(s) {}
  bool Bit(uint32_t *bit) {
    if (position >= size * 8) return false;
    *bit = (data[position / 8] >> (7 - position % 8)) & 1;
    ++position;
    return true;
  }
  // Counts the leading zeros, then reads as many bits after the 1: 00101 has two zeros and the
  // rest 01, giving 3 + 1 = 4. False means the bits ran out or the prefix was too long.
  bool Ue(uint32_t *value) {
    uint32_t zeros = 0, bit = 0;
    for (;;) {
      if (!Bit(&bit)) return false;
      if (bit) break;
      // At most 31 zeros keep the shift below defined and the result within 32 bits.
      if (++zeros > 31) return false;
    }
    uint32_t rest = 0;
    for (uint32_t i = 0; i < zeros; ++i) {
      if (!Bit(&bit)) return false;
      rest = (rest << 1) | bit;
    }
    *value = (1u << zeros) - 1 + rest;
    return true;
  }

 private:
  const uint8_t *data;
  size_t size;
  size_t position = 0;
};

struct Nal {
  size_t begin;  // first byte after the start code
  size_t end;    // before the next start code (trailing zeros dropped)
};

template <typename Visit>
void ForEachNal(const uint8_t *data, size_t size, Visit visit) {
  size_t at = NextStartCode(data, size, 0);
  while (at < size) {
    const size_t begin = at + 3;
    const size_t next = NextStartCode(data, size, begin);
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    // A unit that runs to the end of the bytes may be incomplete.
    if (!visit(Nal{begin, end}, next == size)) return;
    at = next;
  }
}

UnitHead ReadMpegVideoHead(const uint8_t *data, size_t size) {
  UnitHead head;
  bool sequence = false;
  for (size_t at = NextStartCode(data, size, 0); at + 4 <= size; at = NextStartCode(data, size, at + 3)) {
    const uint8_t code = data[at + 3];
    if (code == 0xB3) sequence = true;
    if (code == 0x00) {
      // The picture type lies in the sixth byte from the start code; without it the head stays
      // undecided.
      if (at + 6 > size) return head;
      head.decided = true;
      // Ten bits of temporal reference come first, so the three type bits are bits 5 to 3 of this
      // byte; 1 is an I-picture.
      head.randomAccess = sequence && ((data[at + 5] >> 3) & 0x07) == 1;
      head.parameterSets = sequence;
      return head;
    }
  }
  return head;
}

UnitHead ReadH264Head(const uint8_t *data, size_t size) {
  UnitHead head;
  bool sps = false, pps = false, recovery = false;
  ForEachNal(data, size, [&](const Nal &nal, bool last) {
    // Keeps the header read in bounds and the size given to BitReader below from wrapping.
    if (nal.begin >= nal.end) return true;
    const uint8_t type = data[nal.begin] & 0x1F;
    if (type == 7) sps = true;
    if (type == 8) pps = true;
    if (type == 6 && nal.begin + 1 < nal.end && data[nal.begin + 1] == 6) recovery = true;
    if (type >= 1 && type <= 5) {
      uint32_t firstMb = 0, sliceType = 0;
      BitReader bits(data + nal.begin + 1, nal.end - nal.begin - 1);
      if (!bits.Ue(&firstMb) || !bits.Ue(&sliceType)) {
        if (last) return false;
      }
      head.decided = true;
      head.randomAccess = type == 5 || (recovery && (sliceType % 5 == 2 || sliceType % 5 == 4));
      return false;
    }
    return true;
  });
  head.parameterSets = sps && pps;
  return head;
}

UnitHead ReadHevcHead(const uint8_t *data, size_t size) {
  UnitHead head;
  bool vps = false, sps = false, pps = false;
  ForEachNal(data, size, [&](const Nal &nal, bool) {
    if (nal.begin >= nal.end) return true;
    // The HEVC type sits above the header's lowest bit: 0x40 gives 32, a VPS.
    const uint8_t type = (data[nal.begin] >> 1) & 0x3F;
    if (type == 32) vps = true;
    if (type == 33) sps = true;
    if (type == 34) pps = true;
    if (type <= 31) {
      head.decided = true;
      head.randomAccess = type >= 16 && type <= 23;
      return false;
    }
    return true;
  });
  head.parameterSets = vps && sps && pps;
  return head;
}

bool IsParameterSet(VideoCodec codec, uint8_t firstByte) {
  if (codec == VideoCodec::kH264) {
    const uint8_t type = firstByte & 0x1F;
    return type == 7 || type == 8;
  }
  if (codec == VideoCodec::kHevc) {
    const uint8_t type = (firstByte >> 1) & 0x3F;
    return type >= 32 && type <= 34;
  }
  return false;
}

// Expects an H.264 or HEVC byte; whatever is not H.264 is read as HEVC.
bool IsPicture(VideoCodec codec, uint8_t firstByte) {
  if (codec == VideoCodec::kH264) {
    const uint8_t type = firstByte & 0x1F;
    return type >= 1 && type <= 5;
  }
  return ((firstByte >> 1) & 0x3F) <= 31;
}

}  // namespace

UnitHead ReadUnitHead(VideoCodec codec, const uint8_t *data, size_t size) {
  switch (codec) {
    case VideoCodec::kMpegVideo: return ReadMpegVideoHead(data, size);
    case VideoCodec::kH264: return ReadH264Head(data, size);
    case VideoCodec::kHevc: return ReadHevcHead(data, size);
    case VideoCodec::kNone: break;
  }
  return UnitHead{};
}

std::vector<uint8_t> ParameterSetsOf(VideoCodec codec, const uint8_t *data, size_t size) {
  std::vector<uint8_t> sets;
  if (codec != VideoCodec::kH264 && codec != VideoCodec::kHevc) return sets;
  ForEachNal(data, size, [&](const Nal &nal, bool last) {
    if (nal.begin >= nal.end) return true;
    if (IsPicture(codec, data[nal.begin])) return false;
    // A set that touches the end of the bytes may be cut short, so it is not copied.
    if (IsParameterSet(codec, data[nal.begin]) && !last) {
      const uint8_t startCode[] = {0, 0, 0, 1};
      sets.insert(sets.end(), startCode, startCode + 4);
      sets.insert(sets.end(), data + nal.begin, data + nal.end);
    }
    return true;
  });
  return sets;
}
