// Random access in a program stream: which video stream the splitter
// follows, its codec (from the program stream map, else from the start codes
// of its first payload), and whether a pack begins an access unit that a
// decoder can start from.
#include "media/access_unit.h"
#include "media/mpeg_units.h"
#include "media/stream_format.h"
#include "pack/ps_split.h"

namespace {

// Packs with video looked at for the codec before it counts as unknown.
constexpr uint32_t kCodecLooks = 64;
// How far past a pack the look for its access unit's picture goes.
constexpr size_t kRandomAccessLookAhead = 64 * 1024;
// How far into the stream parameter sets are looked for.
constexpr uint64_t kParameterSetWindow = 16 << 20;

VideoCodec CodecOfStreamType(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x02: return VideoCodec::kMpegVideo;
    case 0x1B: return VideoCodec::kH264;
    case 0x24: return VideoCodec::kHevc;
    default: return VideoCodec::kUnknown;
  }
}

}  // namespace

void CPsSplitter::NoteVideoStream(const uint8_t *data, size_t size, size_t pack) {
  if (mpeg.videoCodec != VideoCodec::kUnknown || mpeg.codecLooks >= kCodecLooks) return;
  WalkPackPackets(data, size, pack, [&](size_t pos) {
    const uint8_t id = data[pos + 3];
    if (id == kProgramStreamMapId) {
      for (uint8_t video = 0xE0; video <= 0xEF && mpeg.mapType == 0; ++video) {
        const uint8_t type = StreamTypeInMap(data, size, pos, video);
        if (type != 0) {
          mpeg.videoId = video;
          mpeg.mapType = type;
        }
      }
      return true;
    }
    if (!IsVideoStreamId(id) || (mpeg.videoId != 0 && mpeg.videoId != id)) return true;
    mpeg.videoId = id;
    ++mpeg.codecLooks;
    const size_t payload = PacketPayloadStart(data, size, pos);
    const size_t length = UnitLength(data, size, pos);
    const size_t end = length > size - pos ? size : pos + length;
    VideoCodec codec = CodecOfStreamType(mpeg.mapType);
    if (codec == VideoCodec::kUnknown && payload != kNoUnit) {
      codec = GuessVideoCodec(data + payload, end - payload);
    }
    mpeg.videoCodec = codec;
    if (codec == VideoCodec::kUnknown) return true;
    trace.Trace(50000, "CPackManager: video codec of the split (1 MPEG, 2 H.264, 3 HEVC)",
                static_cast<unsigned long long>(codec));
    return false;
  });
}

size_t CPsSplitter::RandomAccessPacket(const uint8_t *data, size_t size, size_t pack, bool *undecided) {
  bool waits = false;
  const size_t packet =
      randomAccess.RandomAccessPacket(data, size, pack, mpeg.videoCodec, mpeg.videoId, kRandomAccessLookAhead, &waits);
  if (undecided != nullptr) *undecided = waits;
  return packet;
}

bool CPsSplitter::FollowsVideoAccessUnits() const {
  return (format & kFamilyDvd) == 0 && mpeg.wantedKind != kPtsAlone && mpeg.videoCodec != VideoCodec::kUnknown;
}

void CPsSplitter::NoteParameterSets(const uint8_t *data, size_t size, size_t pack, CVolumeSetView set) {
  if (mpeg.setsDecided || (mpeg.videoCodec != VideoCodec::kH264 && mpeg.videoCodec != VideoCodec::kHevc)) return;
  if (mpeg.setsScanner.HasParameterSets()) return;
  // Each packet is fed once, also when a write offers a pack again.
  const uint64_t base = static_cast<uint64_t>(set.WritePosition());
  if (base > kParameterSetWindow) return;
  if (mpeg.setsScanner.Codec() != mpeg.videoCodec) mpeg.setsScanner.Reset(mpeg.videoCodec);
  WalkPackPackets(data, size, pack, [&](size_t pos) {
    if (data[pos + 3] != mpeg.videoId) return true;
    const size_t length = UnitLength(data, size, pos);
    if (length == 0 || length > size - pos) return false;
    if (base + pos < mpeg.setsFedTo) return true;
    const size_t payload = PacketPayloadStart(data, size, pos);
    if (payload == kNoUnit) return true;
    mpeg.setsScanner.Scan(data + payload, pos + length - payload, nullptr);
    mpeg.setsFedTo = base + pos + length;
    return !mpeg.setsScanner.HasParameterSets();
  });
}
