#include "pack/es_split.h"

#include "pack/ts_split.h"
#include "media/ts_unit_head.h"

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

}  // namespace

VideoCodec VideoCodecOfElementaryStream(const uint8_t *data, size_t size) {
  // The stream must open with a start code (after zero bytes at most one).
  const size_t at = NextStartCode(data, size, 0);
  if (at + 5 > size || at > 1 || (at == 1 && data[0] != 0)) return VideoCodec::kUnknown;
  const uint8_t b = data[at + 3];
  // A picture or slice first is the middle of a stream, not its start.
  if (b == 0x00 || b == 0xB8) return VideoCodec::kUnknown;
  const VideoCodec codec = GuessVideoCodec(data + at, 5);
  if (codec == VideoCodec::kMpegVideo) return b == 0xB3 ? codec : VideoCodec::kUnknown;
  return codec;
}

CEsSplitter::CEsSplitter() { Reset(); }

void CEsSplitter::Reset() {
  video = VideoCodec::kUnknown;
  audio = AudioCodec::kUnknown;
  units.Reset(VideoCodec::kUnknown);
  spacing.Reset();
  started = false;
  residue = 0;
  audioPassed = 0;
  header.clear();
}

bool CEsSplitter::Recognise(const uint8_t *data, size_t size) {
  Reset();
  video = VideoCodecOfElementaryStream(data, size);
  if (video != VideoCodec::kUnknown) {
    units.Reset(video);
    return true;
  }
  audio = AudioCodecAt(data, size, Id3TagBytes(data, size));
  return audio != AudioCodec::kUnknown;
}

bool CEsSplitter::Scan(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  if (video != VideoCodec::kUnknown) return ScanVideo(data, length, nearBoundary, flush, room);
  if (audio != AudioCodec::kUnknown) {
    const bool split = ScanAudio(data, length, nearBoundary, flush, room);
    audioPassed += *length;
    return split;
  }
  return false;
}

void CEsSplitter::FeedWritten(const uint8_t *data, size_t size) {
  found.clear();
  units.Scan(data, size, &found);
  for (const AccessUnitStart &start : found) {
    if (IsRandomAccess(start)) spacing.Note(static_cast<int64_t>(start.offset));
  }
}

bool CEsSplitter::ScanVideo(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
  const size_t size = *length;
  if (!nearBoundary) {
    FeedWritten(data, size);
    return false;
  }
  // A trial copy looks ahead; the scanner itself is fed what is written.
  CVideoAccessUnits trial = units;
  found.clear();
  trial.Scan(data, size, &found);
  const uint64_t base = units.Fed();
  size_t cut = size;
  bool keyStart = false;
  for (const AccessUnitStart &start : found) {
    if (start.offset < base) continue;  // it began in bytes written before
    const int64_t left = room - static_cast<int64_t>(start.offset - base);
    // A random access point ends the volume only when the next one is not
    // expected to fit.
    const bool randomAccess = IsRandomAccess(start) && (SplitWantedInWrite() || spacing.IsLastThatFits(left));
    if (randomAccess || left < spacing.FallbackRoom(kTsPesStartRoom, kTsPesStartRoom)) {
      const size_t at = static_cast<size_t>(start.offset - base);
      // An H.264 or HEVC unit's zero byte before 00 00 01 goes with it; in
      // MPEG video a zero byte there still belongs to the slice before.
      cut = video != VideoCodec::kMpegVideo && at > 0 && data[at - 1] == 0 ? at - 1 : at;
      keyStart = IsRandomAccess(start);
      break;
    }
  }
  // No access unit starts in this write at all while the room runs out.
  if (cut == size && room < spacing.FallbackRoom(kTsAnyPacketRoom, kTsPesStartRoom)) cut = 0;
  if (cut == size) {
    // The last bytes wait, so that the next write sees a unit opened there
    // together with its picture.
    const size_t keep = !flush && size > kUnitHeadLimit ? size - kUnitHeadLimit : size;
    FeedWritten(data, keep);
    *length = static_cast<uint32_t>(keep);
    return false;
  }
  if (!keyStart) {
    WarnInWrite(SplitWarningKind::kOffKeyStart, cut,
                "the volume begins off a key frame: no random-access point fitted");
  }
  FeedWritten(data, cut);
  // The latest parameter sets head every later volume, whether or not the
  // unit at the cut repeats them: the head keeps one size.
  header = units.ParameterSets();
  *length = static_cast<uint32_t>(cut);
  return true;
}

bool CEsSplitter::ScanAudio(uint8_t *data, uint32_t *length, bool nearBoundary, bool flush, int64_t room) {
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
    const size_t frame = AudioFrameLength(audio, data + pos, size - pos);
    if (frame == 0) {
      if (size - pos < 8 && !flush) break;  // a header cut by the write's end
      // Sync lost: the bytes up to the next frame pass as they are, unless
      // they would cross the boundary.
      size_t next = pos + 1;
      while (next < size && AudioCodecAt(data, size, next) != audio) ++next;
      if (nearBoundary && static_cast<int64_t>(next) > room) {
        header.clear();
        return SplitBySize(length, pos, room);
      }
      if (next >= size) {
        pos = size;
        break;
      }
      pos = next;
      continue;
    }
    if (nearBoundary && (SplitWantedInWrite() || spacing.IsLastThatFits(room - static_cast<int64_t>(pos)))) {
      header.clear();
      *length = static_cast<uint32_t>(pos);
      return true;
    }
    spacing.Note(audioPassed + static_cast<int64_t>(pos));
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
