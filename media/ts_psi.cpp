/*
 * Turns the payload of a table packet into PIDs and codecs. FirstSection isolates a section, whose
 * pointer and length then go to a PAT reader for the map PIDs or to ReadPmtSection for the
 * streams. Checksums are not verified.
 */
#include "media/ts_psi.h"

VideoCodec VideoCodecOfStreamType(uint8_t streamType) {
  switch (streamType) {
    case 0x01:
    case 0x02: return VideoCodec::kMpegVideo;
    case 0x1B: return VideoCodec::kH264;
    case 0x24: return VideoCodec::kHevc;
    default: return VideoCodec::kUnknown;
  }
}

const uint8_t *FirstSection(const uint8_t *payload, size_t size, size_t *sectionBytes) {
  if (size < 1) return nullptr;
  // The pointer field counts the bytes to skip after itself, so 0 puts the section at offset 1.
  const size_t start = 1u + payload[0];
  if (start + 3 > size) return nullptr;
  const uint8_t *section = payload + start;
  // The length field excludes its own three leading bytes: 13 means 16 in all.
  const size_t length = 3u + (((section[1] & 0x0F) << 8) | section[2]);
  if (start + length > size) return nullptr;
  *sectionBytes = length;
  return section;
}

bool ReadPatSection(const uint8_t *section, size_t size, uint16_t *pmtPid) {
  // Header 8 bytes, CRC 4; each program 4 bytes.
  if (size < 12 || section[0] != 0x00) return false;
  // The minimum of 12 keeps size - 4 from wrapping. At size 16 one entry is read, at 8.
  for (size_t at = 8; at + 4 <= size - 4; at += 4) {
    const uint16_t program = static_cast<uint16_t>((section[at] << 8) | section[at + 1]);
    if (program == 0) continue;  // the network information PID
    *pmtPid = static_cast<uint16_t>(((section[at + 2] & 0x1F) << 8) | section[at + 3]);
    return true;
  }
  return false;
}

bool ReadPatPrograms(const uint8_t *section, size_t size, std::vector<uint16_t> *pmtPids) {
  if (size < 12 || section[0] != 0x00) return false;
  // Collected locally, so `pmtPids` is unchanged on false.
  std::vector<uint16_t> pids;
  for (size_t at = 8; at + 4 <= size - 4; at += 4) {
    const uint16_t program = static_cast<uint16_t>((section[at] << 8) | section[at + 1]);
    if (program == 0) continue;
    pids.push_back(static_cast<uint16_t>(((section[at + 2] & 0x1F) << 8) | section[at + 3]));
  }
  if (pids.empty()) return false;
  *pmtPids = pids;
  return true;
}

bool ReadPmtSection(const uint8_t *section, size_t size, ProgramMap *out) {
  if (size < 16 || section[0] != 0x02) return false;
  ProgramMap map;
  map.pcrPid = static_cast<uint16_t>(((section[8] & 0x1F) << 8) | section[9]);
  const size_t infoLength = ((section[10] & 0x0F) << 8) | section[11];
  // An oversized length only skips the loop, leaving a map without streams and a true result.
  size_t at = 12 + infoLength;
  const size_t end = size - 4;
  while (at + 5 <= end) {
    const uint8_t type = section[at];
    const uint16_t pid = static_cast<uint16_t>(((section[at + 1] & 0x1F) << 8) | section[at + 2]);
    const size_t esInfo = ((section[at + 3] & 0x0F) << 8) | section[at + 4];
    const VideoCodec codec = VideoCodecOfStreamType(type);
    // The first recognised video wins; later ones join otherPids with the audio.
    if (codec != VideoCodec::kUnknown && map.videoCodec == VideoCodec::kUnknown) {
      map.videoPid = pid;
      map.videoStreamType = type;
      map.videoCodec = codec;
    } else {
      map.otherPids.push_back(pid);
    }
    // Descriptors are stepped over: esInfo 6 advances 11 bytes.
    at += 5 + esInfo;
  }
  *out = map;
  return true;
}
