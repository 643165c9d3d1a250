#include "media/access_unit.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kGopHeaderCode = 0xB8;
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kIPicture = 1;

// Reads unsigned Exp-Golomb numbers from a few header bytes; a number that
// runs past them reads as UINT32_MAX.
class BitReader {
 public:
  BitReader(const uint8_t *bytes, size_t size) : bytes(bytes), bits(size * 8) {}
  uint32_t ReadUe() {
    uint32_t leading = 0;
    while (position < bits && Bit() == 0) {
      if (++leading > 31) return UINT32_MAX;
    }
    if (position > bits || leading > bits - position) return UINT32_MAX;
    uint32_t value = 0;
    for (uint32_t i = 0; i < leading; ++i) value = (value << 1) | Bit();
    return (1u << leading) - 1 + value;
  }

 private:
  uint32_t Bit() {
    if (position >= bits) {
      ++position;
      return 0;
    }
    uint32_t bit = (bytes[position / 8] >> (7 - position % 8)) & 1;
    ++position;
    return bit;
  }
  const uint8_t *bytes;
  size_t bits;
  size_t position = 0;
};

constexpr uint32_t kRecoveryPointPayload = 6;

// A number of an SEI message header: a run of 0xFF bytes and a last byte.
bool ReadSeiNumber(const uint8_t *bytes, size_t size, size_t *at, uint32_t *value) {
  *value = 0;
  while (*at < size && bytes[*at] == 0xFF) {
    *value += 0xFF;
    ++*at;
  }
  if (*at >= size) return false;
  *value += bytes[(*at)++];
  return true;
}

// Whether the messages of an H.264 SEI (the bytes after its NAL header, as
// far as they were gathered) hold a recovery point, and its frame count
// (0 when the count lies past the bytes).
bool FindRecoveryPoint(const uint8_t *raw, size_t size, uint32_t *frames) {
  // The message syntax counts payload bytes without emulation prevention.
  uint8_t rbsp[64];
  size_t length = 0;
  uint32_t zeros = 0;
  for (size_t i = 0; i < size && length < sizeof rbsp; ++i) {
    if (zeros >= 2 && raw[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp[length++] = raw[i];
    zeros = raw[i] == 0 ? zeros + 1 : 0;
  }
  size_t at = 0;
  while (at < length && rbsp[at] != 0x80) {  // 0x80: the trailing bits
    uint32_t type = 0;
    uint32_t payload = 0;
    if (!ReadSeiNumber(rbsp, length, &at, &type) || !ReadSeiNumber(rbsp, length, &at, &payload)) return false;
    if (type == kRecoveryPointPayload) {
      BitReader reader(rbsp + at, length - at);
      const uint32_t count = reader.ReadUe();
      *frames = count == UINT32_MAX ? 0 : count;
      return true;
    }
    if (payload > length - at) return false;
    at += payload;
  }
  return false;
}

bool IsH264UnitOpener(uint8_t type) {
  return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

bool IsHevcUnitOpener(uint8_t type) {
  return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
         (type >= 48 && type <= 55);
}

bool IsHevcIrap(uint8_t type) { return type >= 16 && type <= 23; }

// Where in data[from, size) the next start code can begin: the first of two
// zero bytes in a row, or a zero last byte whose partner may open the next
// piece; size when there is none. Coded video holds single zero bytes every
// few dozen bytes and pairs of them seldom, so a block of bytes is weighed
// at once: bit k of `zero` tells byte k is zero, and a pair is a bit whose
// next one is set too (the block's last byte pairs with the next block's
// first).
size_t NextZeroPair(const uint8_t *data, size_t from, size_t size) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i zeros = _mm_setzero_si128();
  for (; i + 17 <= size; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zeros))) |
                          (data[i + 16] == 0 ? 1u << 16 : 0u);
    const uint32_t pairs = zero & (zero >> 1);
    if (pairs != 0) return i + static_cast<size_t>(std::countr_zero(pairs));
  }
#endif
  for (; i + 1 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0) return i;
  }
  return i < size && data[i] == 0 ? i : size;
}

}  // namespace

VideoCodec GuessVideoCodec(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 4 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t first = data[i + 3];
    const uint8_t second = data[i + 4];
    if (first == kSequenceHeaderCode || first == kGopHeaderCode || first == kPictureCode) {
      return VideoCodec::kMpegVideo;
    }
    const uint8_t hevcType = (first >> 1) & 0x3F;
    if ((first & 0x81) == 0 && second == 0x01 &&
        (IsHevcUnitOpener(hevcType) || IsHevcIrap(hevcType))) {
      return VideoCodec::kHevc;
    }
    const uint8_t h264Type = first & 0x1F;
    if ((first & 0x80) == 0 && (IsH264UnitOpener(h264Type) || h264Type == 5)) {
      return VideoCodec::kH264;
    }
  }
  return VideoCodec::kUnknown;
}

void CVideoAccessUnits::Reset(VideoCodec newCodec) {
  codec = newCodec;
  fed = 0;
  zeros = 0;
  gathering = false;
  headerHave = 0;
  unitOpen = false;
  pictureSeen = false;
  sawSequenceHeader = sawGopHeader = sawRecoveryPoint = false;
  capturing = -1;
  captureOverflow = false;
  capture.clear();
  for (std::vector<uint8_t> &set : sets) set.clear();
}

void CVideoAccessUnits::Scan(const uint8_t *data, size_t size,
                             std::vector<AccessUnitStart> *found) {
  for (size_t i = 0; i < size; ++i) {
    if (capturing < 0 && !gathering && zeros == 0) {
      // Nothing to gather or copy: only two zero bytes can begin the next
      // start code (a single one leaves the state as it is).
      i = NextZeroPair(data, i, size);
      if (i == size) break;
    }
    const uint8_t b = data[i];
    if (capturing >= 0) {
      if (capture.size() < kParameterSetLimit) {
        capture.push_back(b);
      } else {
        captureOverflow = true;
      }
    }
    if (b == 1 && zeros >= 2) {
      const uint64_t prefix = fed + i - 2;
      if (gathering) {
        // A unit shorter than the header bytes wanted: what lies before the
        // new prefix is all of it.
        const uint64_t own = prefix > unitOffset + 3 ? prefix - unitOffset - 3 : 0;
        headerHave = std::min<uint64_t>(headerHave, own);
        gathering = false;
        OnUnitHeader(found);
      }
      EndCapture(prefix);
      gathering = true;
      unitOffset = prefix;
      headerHave = 0;
      headerWanted = kHeaderBytes;
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    if (gathering) {
      if (headerHave == 0 && codec == VideoCodec::kH264 && (b & 0x9F) == 6) headerWanted = kSeiHeaderBytes;
      header[headerHave++] = b;
      if (headerHave == headerWanted) {
        gathering = false;
        OnUnitHeader(found);
      }
    }
  }
  fed += size;
}

void CVideoAccessUnits::EndCapture(uint64_t next) {
  if (capturing < 0) return;
  // The set ends where the next prefix begins; zero bytes before that prefix
  // belong to it too.
  size_t end = std::min<uint64_t>(capture.size(), next - captureStart);
  while (end > 3 && capture[end - 1] == 0) --end;
  capture.resize(end);
  if (!captureOverflow && end > 3) sets[capturing].swap(capture);
  capture.clear();
  capturing = -1;
  captureOverflow = false;
}

void CVideoAccessUnits::OpenUnit(uint64_t offset) {
  if (unitOpen && !pictureSeen) return;
  unitOpen = true;
  unitStart = offset;
  pictureSeen = false;
  sawSequenceHeader = sawGopHeader = sawRecoveryPoint = false;
  recoveryFrames = 0;
}

void CVideoAccessUnits::OnUnitHeader(std::vector<AccessUnitStart> *found) {
  if (headerHave == 0) return;
  switch (codec) {
    case VideoCodec::kMpegVideo: MpegVideoUnit(found); break;
    case VideoCodec::kH264: H264Unit(found); break;
    case VideoCodec::kHevc: HevcUnit(found); break;
    case VideoCodec::kUnknown: break;
  }
  if (capturing >= 0) {
    captureStart = unitOffset;
    capture.assign({0, 0, 1});
    capture.insert(capture.end(), header, header + headerHave);
    captureOverflow = false;
  }
}

void CVideoAccessUnits::MpegVideoUnit(std::vector<AccessUnitStart> *found) {
  const uint8_t id = header[0];
  if (id == kSequenceHeaderCode || id == kGopHeaderCode) {
    OpenUnit(unitOffset);
    if (id == kSequenceHeaderCode) sawSequenceHeader = true;
    if (id == kGopHeaderCode) sawGopHeader = true;
    return;
  }
  if (id != kPictureCode || headerHave < 3) return;
  OpenUnit(unitOffset);
  const uint8_t codingType = (header[2] >> 3) & 7;
  AccessUnitStart start;
  start.offset = unitStart;
  start.randomAccess = codingType == kIPicture && (sawSequenceHeader || sawGopHeader);
  start.refresh = start.randomAccess;
  start.sequenceHeader = sawSequenceHeader;
  if (found != nullptr) found->push_back(start);
  pictureSeen = true;
}

void CVideoAccessUnits::H264Unit(std::vector<AccessUnitStart> *found) {
  if ((header[0] & 0x80) != 0) return;
  const uint8_t type = header[0] & 0x1F;
  if (IsH264UnitOpener(type)) {
    OpenUnit(unitOffset);
    if (type == 7) {
      sawSequenceHeader = true;
      capturing = kSps;
    } else if (type == 8) {
      capturing = kPps;
    } else if (type == 6 && headerHave >= 2 && !sawRecoveryPoint) {
      sawRecoveryPoint = FindRecoveryPoint(header + 1, headerHave - 1, &recoveryFrames);
    }
    return;
  }
  if (type != 1 && type != 5) return;
  BitReader reader(header + 1, headerHave - 1);
  if (reader.ReadUe() != 0) return;  // a later slice of the same picture
  OpenUnit(unitOffset);
  AccessUnitStart start;
  start.offset = unitStart;
  start.randomAccess = type == 5 || sawRecoveryPoint;
  start.refresh = type == 5;
  start.recoveryFrames = type == 5 ? 0 : recoveryFrames;
  start.sequenceHeader = sawSequenceHeader;
  if (found != nullptr) found->push_back(start);
  pictureSeen = true;
}

void CVideoAccessUnits::HevcUnit(std::vector<AccessUnitStart> *found) {
  if ((header[0] & 0x80) != 0 || headerHave < 2) return;
  const uint8_t type = (header[0] >> 1) & 0x3F;
  if (IsHevcUnitOpener(type)) {
    OpenUnit(unitOffset);
    if (type == 32) capturing = kVps;
    if (type == 33) {
      sawSequenceHeader = true;
      capturing = kSps;
    }
    if (type == 34) capturing = kPps;
    return;
  }
  if (type > 31 || headerHave < 3 || (header[2] & 0x80) == 0) return;
  OpenUnit(unitOffset);
  AccessUnitStart start;
  start.offset = unitStart;
  start.randomAccess = IsHevcIrap(type);
  // BLA_W_RADL, BLA_N_LP, IDR_W_RADL, IDR_N_LP: no leading picture that
  // needs an earlier one (BLA_W_LP and CRA may have skipped ones).
  start.refresh = type >= 17 && type <= 20;
  start.sequenceHeader = sawSequenceHeader;
  if (found != nullptr) found->push_back(start);
  pictureSeen = true;
}

bool CVideoAccessUnits::HasParameterSets() const {
  if (codec == VideoCodec::kH264) return !sets[kSps].empty() && !sets[kPps].empty();
  if (codec == VideoCodec::kHevc) {
    return !sets[kVps].empty() && !sets[kSps].empty() && !sets[kPps].empty();
  }
  return false;
}

std::vector<uint8_t> CVideoAccessUnits::ParameterSets() const {
  std::vector<uint8_t> all;
  if (!HasParameterSets()) return all;
  for (const std::vector<uint8_t> &set : sets) all.insert(all.end(), set.begin(), set.end());
  return all;
}
