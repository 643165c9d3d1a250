#include "pack/ts_audio_split.h"

#include <algorithm>
#include <cstring>

#include "media/audio_frame.h"
#include "media/mpeg_clock.h"

namespace {

constexpr size_t kPayloadBytes = 184;
// A PES header with a PTS alone.
constexpr size_t kSecondHeaderBytes = 14;

// a - b on the 33-bit clock.
int64_t ClockDifference(int64_t a, int64_t b) {
  constexpr int64_t kWrap = int64_t{1} << 33;
  const int64_t d = (a - b) & (kWrap - 1);
  return d >= kWrap / 2 ? d - kWrap : d;
}

// Where a packet's payload lies in the PES's bytes.
struct PayloadPiece {
  size_t packet;
  size_t from;   // offset in the PES's bytes
  size_t bytes;  // of payload in the packet
};

}  // namespace

bool PlanTsAudioSplit(const uint8_t *data, size_t size, const TsLayout &layout, size_t pesStart, uint16_t pid,
                      int64_t picture, TsAudioSplit *out) {
  // The PES's bytes as far as the buffer shows them.
  std::vector<uint8_t> bytes;
  std::vector<PayloadPiece> pieces;
  for (size_t at = pesStart; at + layout.packetBytes <= size; at += layout.packetBytes) {
    TsPacket fields;
    if (!ReadTsPacket(data + at, layout, &fields)) break;
    if (fields.pid != pid || !fields.hasPayload) continue;
    if (fields.unitStart && at != pesStart) break;  // the next PES
    const uint8_t *payload = data + at + fields.payload;
    const size_t payloadBytes = layout.packetBytes - fields.payload;
    pieces.push_back({at, bytes.size(), payloadBytes});
    bytes.insert(bytes.end(), payload, payload + payloadBytes);
  }
  PesHeader pes;
  if (pieces.empty() || !ReadPesHeader(bytes.data(), bytes.size(), &pes) || !pes.hasPts) return false;
  const size_t headerBytes = pes.headerBytes;
  // Its header is rewritten in its first packet: it must lie there whole.
  if (headerBytes > pieces.front().bytes) return false;
  // A PES with a length ends where it says.
  const size_t pesLength = static_cast<size_t>(bytes[4]) << 8 | bytes[5];
  const bool ends = pesLength != 0 && bytes.size() >= 6 + pesLength;
  if (ends) bytes.resize(6 + pesLength);
  AudioCodec codec = AudioCodec::kUnknown;
  for (AudioCodec c : {AudioCodec::kMpegAudio, AudioCodec::kAac, AudioCodec::kAc3}) {
    if (AudioFrameTicks(c, bytes.data() + headerBytes, bytes.size() - headerBytes) != 0) {
      codec = c;
      break;
    }
  }
  if (codec == AudioCodec::kUnknown) return false;

  int64_t pts = pes.pts;
  bool first = true;
  bool reached = false;  // a frame plays at the picture
  for (size_t at = headerBytes; at < bytes.size();) {
    const uint32_t ticks = AudioFrameTicks(codec, bytes.data() + at, bytes.size() - at);
    const uint32_t length = AudioFrameLength(codec, bytes.data() + at, bytes.size() - at);
    if (ticks == 0 || length == 0) return false;
    if (ClockDifference(pts + ticks, picture) > 0) {
      if (first) return false;  // the PES plays at the picture from its start
      reached = true;
      const auto piece = std::find_if(pieces.begin(), pieces.end(),
                                      [at](const PayloadPiece &p) { return at < p.from + p.bytes; });
      const size_t keep = at - piece->from;
      // The first part keeps a byte of the packet at least, and the second's
      // header fits beside the rest of it.
      if (keep != 0 && piece->bytes - keep + kSecondHeaderBytes <= kPayloadBytes) {
        *out = {pid, pesStart, piece->packet, keep, pts};
        return true;
      }
    }
    first = false;
    pts += ticks;
    at += length;
    if (ends && !reached && at == bytes.size()) {
      *out = {pid, pesStart, pieces.back().packet, pieces.back().bytes, pts, true};
      return true;
    }
  }
  return false;
}

void ApplyTsAudioSplit(uint8_t *data, const TsLayout &layout, const TsAudioSplit &split, std::vector<uint8_t> &second) {
  const size_t sync = layout.syncOffset;
  TsPacket start;
  TsPacket fields;
  ReadTsPacket(data + split.pesStart, layout, &start);
  ReadTsPacket(data + split.packet, layout, &fields);
  uint8_t *pesHead = data + split.pesStart + start.payload;
  const size_t pesLength = static_cast<size_t>(pesHead[4]) << 8 | pesHead[5];

  // Where the boundary lies in the PES's bytes: the payloads before the
  // split packet, and what it keeps.
  size_t before = 0;
  for (size_t at = split.pesStart; at < split.packet; at += layout.packetBytes) {
    TsPacket other;
    if (ReadTsPacket(data + at, layout, &other) && other.pid == fields.pid && other.hasPayload) {
      before += layout.packetBytes - other.payload;
    }
  }
  const size_t boundary = before + split.keep;

  uint8_t *p = data + split.packet;
  const size_t payloadAt = fields.payload;
  const size_t payloadBytes = layout.packetBytes - payloadAt;
  const std::vector<uint8_t> rest(p + payloadAt + split.keep, p + payloadAt + payloadBytes);
  const std::vector<uint8_t> kept(p + payloadAt, p + payloadAt + split.keep);

  // The second part: a PES header like the first's, with its own PTS.
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, pesHead[3], 0x00, 0x00, pesHead[6], 0x80, 0x05};
  uint8_t stamp[5];
  WriteTimeStamp(stamp, kPtsOnlyPrefix, split.pts);
  pes.insert(pes.end(), stamp, stamp + 5);
  if (pesLength != 0) {
    const size_t secondLength = pesLength + 6 - boundary + pes.size() - 6;
    pes[4] = static_cast<uint8_t>(secondLength >> 8);
    pes[5] = static_cast<uint8_t>(secondLength);
  }
  pes.insert(pes.end(), rest.begin(), rest.end());

  // The first part's length, then its last packet: its adaptation field
  // (the original one's flags kept) grows over what left it.
  if (pesLength != 0) {
    const size_t firstLength = boundary - 6;
    pesHead[4] = static_cast<uint8_t>(firstLength >> 8);
    pesHead[5] = static_cast<uint8_t>(firstLength);
  }
  uint8_t *ts = p + sync;
  // Bytes of the field after its length byte: flags and what they announce.
  const size_t fieldBytes = (ts[3] & 0x20) != 0 ? static_cast<size_t>(ts[4]) : 0;
  ts[3] = static_cast<uint8_t>(ts[3] | 0x30);
  const size_t newField = kPayloadBytes - 1 - split.keep;
  ts[4] = static_cast<uint8_t>(newField);
  if (fieldBytes == 0 && newField > 0) ts[5] = 0x00;  // no flags
  const size_t flagsEnd = 5 + (fieldBytes != 0 ? fieldBytes : (newField > 0 ? 1 : 0));
  std::fill(ts + flagsEnd, ts + 5 + newField, uint8_t{0xFF});
  std::memcpy(ts + 5 + newField, kept.data(), kept.size());

  // The second part's packet: unit start, the split packet's counter.
  uint8_t *q = second.data() + sync;
  const uint16_t pid = fields.pid;
  q[0] = kTsSync;
  q[1] = static_cast<uint8_t>(0x40 | (pid >> 8));
  q[2] = static_cast<uint8_t>(pid);
  const uint8_t counter = static_cast<uint8_t>(fields.continuity & 0x0F);
  size_t at = 4;
  if (pes.size() < kPayloadBytes) {
    q[3] = static_cast<uint8_t>(0x30 | counter);
    const size_t field = kPayloadBytes - 1 - pes.size();
    q[4] = static_cast<uint8_t>(field);
    if (field > 0) {
      q[5] = 0x00;
      std::fill(q + 6, q + 5 + field, uint8_t{0xFF});
    }
    at = 5 + field;
  } else {
    q[3] = static_cast<uint8_t>(0x10 | counter);
  }
  std::memcpy(q + at, pes.data(), pes.size());
}
