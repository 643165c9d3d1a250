#include "media/frame_duration.h"

#include <vector>

namespace {

// MPEG-1/2 frame rates by frame_rate_code 1..8, as ticks per frame times 1001
// where the rate is an NTSC one (the ticks are then exact).
int64_t MpegRateTicks(uint8_t code) {
  switch (code) {
    case 1: return 3754;  // 23.976: 90000 * 1001 / 24000
    case 2: return 3750;  // 24
    case 3: return 3600;  // 25
    case 4: return 3003;  // 29.97
    case 5: return 3000;  // 30
    case 6: return 1800;  // 50
    case 7: return 1502;  // 59.94 (1501.5 rounded up)
    case 8: return 1500;  // 60
    default: return 0;
  }
}

// An RBSP bit reader over a NAL unit's payload with its emulation
// prevention bytes taken out.
class CBitReader {
 public:
  CBitReader(const uint8_t *data, size_t size) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes.push_back(data[i]);
    }
  }
  bool Failed() const { return failed; }
  uint32_t Bit() {
    if (at >= bytes.size() * 8) {
      failed = true;
      return 0;
    }
    const uint32_t bit = (bytes[at / 8] >> (7 - at % 8)) & 1;
    ++at;
    return bit;
  }
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 1 | Bit();
    return value;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0 && !failed) {
      if (++zeros > 31) {
        failed = true;
        return 0;
      }
    }
    return zeros == 0 ? 0 : (1u << zeros) - 1 + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t code = Ue();
    return (code & 1) != 0 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }

 private:
  std::vector<uint8_t> bytes;
  size_t at = 0;
  bool failed = false;
};

void SkipScalingList(CBitReader &bits, int entries) {
  int32_t last = 8;
  int32_t next = 8;
  for (int i = 0; i < entries && !bits.Failed(); ++i) {
    if (next != 0) next = (last + bits.Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// The frame duration of an H.264 SPS (its bytes after the NAL header):
// time_scale / (2 * num_units_in_tick) frames per second.
int64_t H264SpsFrameTicks(const uint8_t *data, size_t size) {
  CBitReader bits(data, size);
  const uint32_t profile = bits.Bits(8);
  bits.Bits(16);  // constraint flags, level
  bits.Ue();      // seq_parameter_set_id
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
      profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
      profile == 135) {
    const uint32_t chroma = bits.Ue();
    if (chroma == 3) bits.Bit();
    bits.Ue();
    bits.Ue();
    bits.Bit();
    if (bits.Bit() != 0) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12) && !bits.Failed(); ++i) {
        if (bits.Bit() != 0) SkipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
  }
  bits.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = bits.Ue();
  if (pocType == 0) {
    bits.Ue();
  } else if (pocType == 1) {
    bits.Bit();
    bits.Se();
    bits.Se();
    const uint32_t cycle = bits.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && !bits.Failed(); ++i) bits.Se();
  }
  bits.Ue();  // max_num_ref_frames
  bits.Bit();
  bits.Ue();  // width, height in macroblocks
  bits.Ue();
  if (bits.Bit() == 0) bits.Bit();  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
  bits.Bit();                       // direct_8x8_inference_flag
  if (bits.Bit() != 0) {            // frame cropping
    bits.Ue();
    bits.Ue();
    bits.Ue();
    bits.Ue();
  }
  if (bits.Bit() == 0 || bits.Failed()) return 0;  // no VUI
  if (bits.Bit() != 0 && bits.Bits(8) == 255) bits.Bits(32);  // aspect ratio, extended SAR
  if (bits.Bit() != 0) bits.Bit();                            // overscan
  if (bits.Bit() != 0) {                                      // video signal type
    bits.Bits(4);
    if (bits.Bit() != 0) bits.Bits(24);
  }
  if (bits.Bit() != 0) {  // chroma location
    bits.Ue();
    bits.Ue();
  }
  if (bits.Bit() == 0) return 0;  // no timing
  const uint64_t unitsInTick = bits.Bits(32);
  const uint64_t timeScale = bits.Bits(32);
  if (bits.Failed() || unitsInTick == 0 || timeScale == 0) return 0;
  const int64_t ticks = static_cast<int64_t>((2 * unitsInTick * kClockTicksPerSecond + timeScale / 2) / timeScale);
  return ticks > 0 && ticks <= 10 * kClockTicksPerSecond ? ticks : 0;
}

}  // namespace

int64_t VideoFrameTicks(VideoCodec codec, const uint8_t *data, size_t size) {
  for (size_t at = 0; at + 4 < size; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    const uint8_t kind = data[at + 3];
    if (codec == VideoCodec::kMpegVideo && kind == 0xB3 && at + 8 <= size) {
      return MpegRateTicks(data[at + 7] & 0x0F);
    }
    if (codec == VideoCodec::kH264 && (kind & 0x1F) == 7) {
      size_t end = at + 4;
      while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) ++end;
      if (end + 3 > size) end = size;
      const int64_t ticks = H264SpsFrameTicks(data + at + 4, end - at - 4);
      if (ticks != 0) return ticks;
    }
  }
  return 0;
}

