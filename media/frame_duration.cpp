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
// The VUI fields H.264 and HEVC share before their own: aspect ratio,
// overscan, video signal type, chroma location.
void SkipVuiHead(CBitReader &bits) {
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
}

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
  SkipVuiHead(bits);
  if (bits.Bit() == 0) return 0;  // no timing
  const uint64_t unitsInTick = bits.Bits(32);
  const uint64_t timeScale = bits.Bits(32);
  if (bits.Failed() || unitsInTick == 0 || timeScale == 0) return 0;
  const int64_t ticks = static_cast<int64_t>((2 * unitsInTick * kClockTicksPerSecond + timeScale / 2) / timeScale);
  return ticks > 0 && ticks <= 10 * kClockTicksPerSecond ? ticks : 0;
}

// Ticks per frame of a timing of `unitsInTick` over `timeScale` per
// second, 0 for none or an absurd one.
int64_t TimingTicks(uint64_t unitsInTick, uint64_t timeScale) {
  if (unitsInTick == 0 || timeScale == 0) return 0;
  const int64_t ticks = static_cast<int64_t>((unitsInTick * kClockTicksPerSecond + timeScale / 2) / timeScale);
  return ticks > 0 && ticks <= 10 * kClockTicksPerSecond ? ticks : 0;
}

// An HEVC profile_tier_level with its general profile.
void SkipHevcProfileTierLevel(CBitReader &bits, uint32_t maxSubLayersMinus1) {
  bits.Bits(32);  // profile space, tier, profile, then 88 bits of flags and the level
  bits.Bits(32);
  bits.Bits(32);
  bool profile[8] = {};
  bool level[8] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profile[i] = bits.Bit() != 0;
    level[i] = bits.Bit() != 0;
  }
  if (maxSubLayersMinus1 > 0) {
    for (uint32_t i = maxSubLayersMinus1; i < 8; ++i) bits.Bits(2);
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i]) {
      bits.Bits(32);
      bits.Bits(32);
      bits.Bits(24);
    }
    if (level[i]) bits.Bits(8);
  }
}

void SkipHevcScalingListData(CBitReader &bits) {
  for (int size = 0; size < 4; ++size) {
    for (int matrix = 0; matrix < 6 && !bits.Failed(); matrix += size == 3 ? 3 : 1) {
      if (bits.Bit() == 0) {
        bits.Ue();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const int coefficients = size == 0 ? 16 : 64;
      if (size > 1) bits.Se();  // the DC coefficient
      for (int i = 0; i < coefficients && !bits.Failed(); ++i) bits.Se();
    }
  }
}

// One st_ref_pic_set of an SPS (`index` of them read before): answers its
// NumDeltaPocs, given the one before it (`before`).
uint32_t SkipHevcShortTermRefPicSet(CBitReader &bits, uint32_t index, uint32_t before) {
  if (index != 0 && bits.Bit() != 0) {  // predicted from the set before
    bits.Bit();                          // delta_rps_sign
    bits.Ue();                           // abs_delta_rps_minus1
    uint32_t count = 0;
    for (uint32_t j = 0; j <= before && !bits.Failed(); ++j) {
      const bool used = bits.Bit() != 0;
      const bool kept = used || bits.Bit() != 0;  // use_delta_flag
      if (kept) ++count;
    }
    return count;
  }
  const uint32_t negative = bits.Ue();
  const uint32_t positive = bits.Ue();
  if (negative > 16 || positive > 16) {
    bits.Bits(32);  // no such set: fail the read at the next field
    return 0;
  }
  for (uint32_t i = 0; i < negative + positive && !bits.Failed(); ++i) {
    bits.Ue();
    bits.Bit();
  }
  return negative + positive;
}

// The frame duration an HEVC SPS's VUI timing gives (its bytes after the
// two-byte NAL header): num_units_in_tick / time_scale seconds a picture.
int64_t HevcSpsFrameTicks(const uint8_t *data, size_t size) {
  CBitReader bits(data, size);
  bits.Bits(4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = bits.Bits(3);
  bits.Bit();
  if (maxSubLayersMinus1 > 6) return 0;
  SkipHevcProfileTierLevel(bits, maxSubLayersMinus1);
  bits.Ue();  // sps_seq_parameter_set_id
  if (bits.Ue() == 3) bits.Bit();  // chroma_format_idc, separate_colour_plane_flag
  bits.Ue();                        // width and height
  bits.Ue();
  if (bits.Bit() != 0) {  // conformance window
    for (int i = 0; i < 4; ++i) bits.Ue();
  }
  bits.Ue();  // bit depths
  bits.Ue();
  const uint32_t pocLsbBits = bits.Ue() + 4;
  const bool allSubLayers = bits.Bit() != 0;
  for (uint32_t i = allSubLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    bits.Ue();
    bits.Ue();
    bits.Ue();
  }
  for (int i = 0; i < 6; ++i) bits.Ue();  // coding and transform block sizes, hierarchy depths
  if (bits.Bit() != 0 && bits.Bit() != 0) SkipHevcScalingListData(bits);
  bits.Bit();             // amp_enabled_flag
  bits.Bit();             // sample_adaptive_offset_enabled_flag
  if (bits.Bit() != 0) {  // pcm
    bits.Bits(8);
    bits.Ue();
    bits.Ue();
    bits.Bit();
  }
  const uint32_t sets = bits.Ue();
  if (sets > 64 || bits.Failed()) return 0;
  uint32_t deltas = 0;
  for (uint32_t i = 0; i < sets && !bits.Failed(); ++i) deltas = SkipHevcShortTermRefPicSet(bits, i, deltas);
  if (bits.Bit() != 0) {  // long-term reference pictures
    const uint32_t count = bits.Ue();
    if (count > 32 || pocLsbBits > 16) return 0;
    for (uint32_t i = 0; i < count && !bits.Failed(); ++i) {
      bits.Bits(static_cast<int>(pocLsbBits));
      bits.Bit();
    }
  }
  bits.Bit();  // sps_temporal_mvp_enabled_flag
  bits.Bit();  // strong_intra_smoothing_enabled_flag
  if (bits.Bit() == 0 || bits.Failed()) return 0;  // no VUI
  SkipVuiHead(bits);
  bits.Bits(3);           // neutral chroma, field_seq_flag, frame_field_info_present_flag
  if (bits.Bit() != 0) {  // default display window
    for (int i = 0; i < 4; ++i) bits.Ue();
  }
  if (bits.Bit() == 0) return 0;  // no timing
  const uint64_t unitsInTick = bits.Bits(32);
  const uint64_t timeScale = bits.Bits(32);
  return bits.Failed() ? 0 : TimingTicks(unitsInTick, timeScale);
}

// The frame duration an HEVC VPS's timing gives (its bytes after the NAL
// header).
int64_t HevcVpsFrameTicks(const uint8_t *data, size_t size) {
  CBitReader bits(data, size);
  bits.Bits(4);  // vps_video_parameter_set_id
  bits.Bits(2);  // base layer flags
  bits.Bits(6);  // vps_max_layers_minus1
  const uint32_t maxSubLayersMinus1 = bits.Bits(3);
  bits.Bit();
  bits.Bits(16);
  if (maxSubLayersMinus1 > 6) return 0;
  SkipHevcProfileTierLevel(bits, maxSubLayersMinus1);
  const bool allSubLayers = bits.Bit() != 0;
  for (uint32_t i = allSubLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
    bits.Ue();
    bits.Ue();
    bits.Ue();
  }
  const uint32_t maxLayerId = bits.Bits(6);
  const uint32_t layerSets = bits.Ue();
  if (layerSets > 1023 || bits.Failed()) return 0;
  for (uint32_t i = 0; i < layerSets && !bits.Failed(); ++i) {
    for (uint32_t j = 0; j <= maxLayerId; ++j) bits.Bit();
  }
  if (bits.Bit() == 0) return 0;  // no timing
  const uint64_t unitsInTick = bits.Bits(32);
  const uint64_t timeScale = bits.Bits(32);
  return bits.Failed() ? 0 : TimingTicks(unitsInTick, timeScale);
}

// The end of the NAL unit that starts at `at` (the next start code, or the
// buffer's end).
size_t NalEnd(const uint8_t *data, size_t size, size_t at) {
  size_t end = at;
  while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) ++end;
  return end + 3 > size ? size : end;
}

}  // namespace

int64_t VideoFrameTicks(VideoCodec codec, const uint8_t *data, size_t size) {
  int64_t vpsTicks = 0;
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
    if (codec == VideoCodec::kHevc && at + 5 < size) {
      // The SPS's VUI timing; the VPS's where the SPS has none.
      const uint8_t type = (kind >> 1) & 0x3F;
      if (type != 32 && type != 33) continue;
      const size_t end = NalEnd(data, size, at + 5);
      const int64_t ticks = type == 33 ? HevcSpsFrameTicks(data + at + 5, end - at - 5)
                                       : HevcVpsFrameTicks(data + at + 5, end - at - 5);
      if (type == 33 && ticks != 0) return ticks;
      if (type == 32 && ticks != 0 && vpsTicks == 0) vpsTicks = ticks;
    }
  }
  return vpsTicks;
}

