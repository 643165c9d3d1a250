#include "pack/es_split.h"

#include "pack/ts_split.h"
#include "pack/ts_unit_head.h"

namespace {

size_t NextStartCode(const uint8_t *data, size_t size, size_t from) {
  for (size_t at = from; at + 3 <= size; ++at) {
    if (data[at + 2] > 1) {
      at += 2;
    } else if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
      return at;
    }
  }
  return size;
}

// Where each access unit begins, walking the start codes of `data`: MPEG
// video at the sequence or GOP header before a picture, or the picture;
// H.264 and HEVC at the first NAL unit after a picture that belongs to the
// next access unit, or at the slice that starts the next picture.
class CUnitStarts {
 public:
  CUnitStarts(VideoCodec c, const uint8_t *d, size_t s) : codec(c), data(d), size(s) {}

  // The next access unit start, `size` when there is none.
  size_t Next() {
    for (;;) {
      at = NextStartCode(data, size, at == kNone ? 0 : at + 3);
      if (at + 5 > size) return size;
      // H.264 and HEVC units may start with a zero byte before 00 00 01;
      // in MPEG video a zero byte there still belongs to the slice before.
      const size_t unit = codec != VideoCodec::kMpegVideo && at > 0 && data[at - 1] == 0 ? at - 1 : at;
      const uint8_t b = data[at + 3];
      if (codec == VideoCodec::kMpegVideo) {
        if (b == 0xB3 || b == 0xB8) {
          if (pending == kNone) pending = unit;
        } else if (b == 0x00) {
          const size_t start = pending == kNone ? unit : pending;
          pending = kNone;
          return start;
        }
        continue;
      }
      bool picture = false, firstSlice = false, opener = false;
      if (codec == VideoCodec::kH264) {
        const uint8_t type = b & 0x1F;
        picture = type >= 1 && type <= 5;
        firstSlice = picture && (data[at + 4] & 0x80) != 0;  // first_mb_in_slice = 0
        opener = type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18);
      } else {
        const uint8_t type = (b >> 1) & 0x3F;
        picture = type <= 31;
        firstSlice = picture && (data[at + 5] & 0x80) != 0;  // first_slice_segment_in_pic_flag
        opener = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
      }
      if (opener) {
        if (pending == kNone) pending = unit;
        continue;
      }
      if (!picture) continue;
      const size_t start = pending == kNone ? unit : pending;
      pending = kNone;
      if (firstSlice) return start;
    }
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  VideoCodec codec;
  const uint8_t *data;
  size_t size;
  size_t at = kNone;
  size_t pending = kNone;
};

}  // namespace

VideoCodec VideoCodecOfElementaryStream(const uint8_t *data, size_t size) {
  const size_t at = NextStartCode(data, size, 0);
  if (at + 5 > size || at > 1) return VideoCodec::kNone;
  for (size_t i = 0; i < at; ++i) {
    if (data[i] != 0) return VideoCodec::kNone;
  }
  const uint8_t b = data[at + 3];
  if (b == 0xB3) return VideoCodec::kMpegVideo;
  const uint8_t hevcType = (b >> 1) & 0x3F;
  if ((b & 0x81) == 0 && data[at + 4] == 0x01 &&
      (hevcType == 32 || hevcType == 33 || hevcType == 34 || hevcType == 35 || hevcType == 39)) {
    return VideoCodec::kHevc;
  }
  const uint8_t h264Type = b & 0x1F;
  if ((b & 0x80) == 0 && (h264Type == 9 || h264Type == 7 || (h264Type == 6 && (b & 0x60) == 0))) {
    return VideoCodec::kH264;
  }
  return VideoCodec::kNone;
}

CEsSplitter::CEsSplitter() { Reset(); }

void CEsSplitter::Reset() {
  video = VideoCodec::kNone;
  audio = AudioCodec::kNone;
  started = false;
  residue = 0;
  parameterSets.clear();
  header.clear();
}

bool CEsSplitter::Recognise(const uint8_t *data, size_t size) {
  Reset();
  video = VideoCodecOfElementaryStream(data, size);
  if (video != VideoCodec::kNone) return true;
  audio = AudioCodecAt(data, size, Id3TagBytes(data, size));
  return audio != AudioCodec::kNone;
}

bool CEsSplitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  if (video != VideoCodec::kNone) return ScanVideo(data, length, nearBoundary, flush, room);
  if (audio != AudioCodec::kNone) return ScanAudio(data, length, nearBoundary, flush);
  return false;
}

bool CEsSplitter::ScanVideo(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  const size_t size = *length;
  CUnitStarts starts(video, data, size);
  size_t last = 0;
  for (size_t start = starts.Next(); start < size; start = starts.Next()) {
    const UnitHead unit = ReadUnitHead(video, data + start, size - start);
    if (!unit.decided && !flush) {
      // The head of this unit runs past the write: it waits for more.
      *length = static_cast<uint32_t>(start);
      return false;
    }
    if (unit.parameterSets && (video == VideoCodec::kH264 || video == VideoCodec::kHevc)) {
      parameterSets = ParameterSetsOf(video, data + start, size - start);
    }
    if (nearBoundary) {
      const int64_t left = room - static_cast<int64_t>(start);
      if (unit.randomAccess || left < kTsPesStartRoom) {
        header.clear();
        if (!unit.parameterSets) header = parameterSets;
        *length = static_cast<uint32_t>(start);
        return true;
      }
    }
    last = start;
  }
  if (nearBoundary && room < kTsAnyPacketRoom) {
    // No access unit starts in this write at all.
    header.clear();
    *length = 0;
    return true;
  }
  // Near the boundary the last unit waits, so the next write sees its head.
  if (nearBoundary && !flush && last != 0) *length = static_cast<uint32_t>(last);
  return false;
}

bool CEsSplitter::ScanAudio(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush) {
  const size_t size = *length;
  size_t pos = 0;
  if (!started) {
    const size_t tag = Id3TagBytes(data, size);
    if (tag > size && !flush) {
      *length = 0;
      return false;
    }
    residue = tag;
    started = true;
  }
  if (residue >= size) {
    residue -= size;
    return false;
  }
  pos = residue;
  residue = 0;
  while (pos < size) {
    const size_t frame = AudioFrameBytes(audio, data + pos, size - pos);
    if (frame == 0) {
      if (size - pos < 8 && !flush) break;  // a header cut by the write's end
      // Sync lost: the bytes up to the next frame pass as they are.
      size_t next = pos + 1;
      while (next < size && AudioCodecAt(data, size, next) != audio) ++next;
      if (next >= size) {
        pos = size;
        break;
      }
      pos = next;
      continue;
    }
    if (nearBoundary) {
      header.clear();
      *length = static_cast<uint32_t>(pos);
      return true;
    }
    if (pos + frame > size) {
      residue = pos + frame - size;
      pos = size;
      break;
    }
    pos += frame;
  }
  if (pos < size && !flush) {
    *length = static_cast<uint32_t>(pos);
    return false;
  }
  return false;
}
