/*
 * Finds the volumes of a recorded set on disk and renders them as a text listing. ListVolumes
 * walks the set's names by index, reads the head of each file, fixes the container kind from the
 * first volume and uses the describer of that kind throughout. The describers fill a VolumeEntry,
 * whose optional values count only when their has-flag is set; those for MPEG, TS and AVI compare
 * entry.size, so it has to be set first. FormatVolumeList turns the entries into lines, and
 * PrintVolumeList writes them and reports a failed write.
 */
#include "cli/volume_listing.h"

#include "cli/mp4_volume.h"
#include "media/iso_boxes.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "riff/avi_layout.h"
#include "host/error_text.h"
#include "extfile/extended_file.h"
#include "extfile/volume_name.h"
#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "media/ts_packets.h"
#include "platform/stream_output.h"
#include "riff/avi_header_base.h"
#include "util/byte_codec.h"
#include "riff/riff_chunk_base.h"

namespace {

// How much of each volume is examined.
constexpr size_t kMpegLookBytes = 1u << 20;

// Reads up to `size` bytes from the start of `name` and its size on disk.
HRESULT ReadHead(const std::string &name, size_t size, std::vector<uint8_t> &head, int64_t &fileSize) {
  head.clear();
  // Sharing write access lets a volume be listed while the writer still has it open.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HResultFromWin32(GetLastError());
  LARGE_INTEGER length;
  fileSize = GetFileSizeEx(file, &length) ? length.QuadPart : 0;
  head.resize(size);
  DWORD got = 0;
  BOOL ok = ReadFile(file, head.data(), static_cast<DWORD>(size), &got, nullptr);
  // Saved before CloseHandle, which may replace the thread's last error.
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) return HResultFromWin32(error);
  head.resize(got);
  return S_OK;
}

bool FileExists(const std::string &name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A four-character code as text without blanks and zeros; empty when it is
// not text (PCM audio streams carry a number there).
std::string FourccText(const uint8_t *p) {
  // "DIB " gives "DIB". The bytes 01 00 00 00 give an empty text, since 01 is below 0x20; bytes
  // from 0x80 up fail one of the two tests whether char is signed or not.
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == ' ' || c == '\0') continue;
    if (c < 0x20 || c >= 0x7F) return std::string();
    text += c;
  }
  return text;
}

// Ticks of 90 kHz as seconds: 45045 gives "0.500500".
std::string Seconds(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(ticks) / 90000.0);
  return text;
}

}  // namespace

void DescribeMpegVolume(const uint8_t *data, size_t size, VolumeEntry &entry) {
  entry.kind = VolumeEntry::Kind::kMpeg;
  // Bytes beyond the examined part are taken as data; a volume that fits in it has to show a
  // stream packet below.
  entry.hasData = entry.size > static_cast<int64_t>(size);
  size_t pos = FindPackStart(data, size, 0);
  if (pos == kNoUnit) return;
  PackForm form = PackFormAt(data, size, pos);
  entry.hasScr = true;
  // The clock reference follows the four-byte pack start code, in a layout that differs between
  // MPEG-1 and MPEG-2.
  entry.firstScr = form == PackForm::kMpeg2 ? ReadMpeg2Scr(data + pos + 4).base : ReadMpeg1Scr(data + pos + 4);

  // Pack by pack, packet by packet, to the first time-stamped packet.
  bool found = false;
  while (pos != kNoUnit && pos < size && !found) {
    // The callback returns true to go on to the next packet and false to stop. A stream packet
    // without stamps still proves that there is data, so hasData is set before the stamps are
    // read.
    size_t end = WalkPackPackets(data, size, pos, [&](size_t unit) {
      if (!IsTimeStampedId(data[unit + 3])) return true;
      entry.hasData = true;
      PacketStamps stamps = ReadPacketStamps(data, size, unit);
      if (stamps.kind == kNoStamps) return true;
      entry.hasPts = true;
      entry.firstPts = stamps.pts;
      if (stamps.kind == kPtsWithDts) {
        entry.hasDts = true;
        entry.firstDts = stamps.dts;
      }
      found = true;
      return false;
    });
    if (end >= size) return;
    pos = FindPackStart(data, size, end);
  }
}

void DescribeTsVolume(const uint8_t *data, size_t size, VolumeEntry &entry) {
  entry.kind = VolumeEntry::Kind::kTs;
  entry.hasData = entry.size > static_cast<int64_t>(size);
  const TsLayoutMatch match = FindTsLayout(data, size, 4);
  if (match.layout.packetBytes == 0) return;
  const size_t packetBytes = match.layout.packetBytes;
  // Whole packets only; the walk ends early once both the first PCR and the first PTS are known.
  for (size_t at = match.firstPacket; at + packetBytes <= size && !(entry.hasPcr && entry.hasPts);
       at += packetBytes) {
    TsPacket packet;
    if (!ReadTsPacket(data + at, match.layout, &packet)) continue;
    if (packet.hasPcr && !entry.hasPcr) {
      entry.hasPcr = true;
      entry.firstPcr = packet.pcrBase;
    }
    const uint8_t *payload = data + at + packet.payload;
    // A unit that starts with 00 00 01 is a PES packet. Table sections also set unitStart but
    // begin otherwise (a PAT usually with 00 00 B0), so a volume with only tables stays without
    // data.
    if (packet.unitStart && packet.hasPayload && packet.payload + 3 <= packetBytes && payload[0] == 0 &&
        payload[1] == 0 && payload[2] == 1) {
      entry.hasData = true;
    }
    PesHeader pes;
    if (packet.unitStart && packet.hasPayload && !entry.hasPts &&
        ReadPesHeader(data + at + packet.payload, packetBytes - packet.payload, &pes) && pes.hasPts) {
      entry.hasPts = true;
      entry.firstPts = pes.pts;
      // Taken from the same packet as the PTS, so the two belong together; firstDts means nothing
      // while hasDts is false.
      entry.hasDts = pes.hasDts;
      entry.firstDts = pes.dts;
    }
  }
}

void DescribeAviVolume(const uint8_t *data, size_t size, VolumeEntry &entry) {
  entry.kind = VolumeEntry::Kind::kAvi;
  size_t headerSize = 0;
  // An area that is cut short ends here too: the entry then has no AVI header and keeps the
  // caller's hasData.
  if (FindAviHeaderArea(data, size, headerSize) != AviHeaderSearch::kFound) return;
  entry.hasAviHeader = true;
  // The area ends just after the "movi" code, so one byte more is movie data.
  entry.hasData = entry.size > static_cast<int64_t>(headerSize);

  unsigned char *begin = const_cast<unsigned char *>(data);
  unsigned char *end = begin + headerSize;
  unsigned char *address = begin;
  CRiffChunkBase walker(begin, end);
  // Chunks of the header area in document order, into the known lists.
  while (address >= begin && address + 8 <= end) {
    walker.AttachBuffer(address, end, true);
    RiffChunkInfo info;
    if (!walker.GetChunkInfo(info)) break;
    size_t extent = 8 + static_cast<size_t>(info.size);
    // The size comes from the file, so the chunk has to fit in the area before a header is parsed
    // over it.
    if (IsHeaderCode(info.code) && info.code != kCodeVprp && extent <= static_cast<size_t>(end - address)) {
      CAviHeaderBase header(address, address + extent);
      uint64_t length = 0;
      if (header.ParseHeader(true) && header.GetLength(length)) {
        if (info.code == kCodeAvih) {
          entry.totalFrames = length;
        } else if (info.code == kCodeDmlh) {
          entry.hasGrandFrames = true;
          entry.grandFrames = length;
        } else if (info.code == kCodeStrh && info.size >= 8) {
          // The 8-byte chunk head is followed by fccType and fccHandler, four bytes each, hence
          // the size test.
          entry.streams.push_back({FourccText(address + 8), FourccText(address + 12), length});
        }
      }
    }
    if (info.code == kCodeIndx && info.size >= 8 && extent <= static_cast<size_t>(end - address)) {
      // The entry count sits 4 bytes into the chunk's data; the counts of all streams add up, so 3
      // and 4 entries give 7.
      entry.superIndexEntries += GetLE32(address + 12);
    }
    unsigned char *next = nullptr;
    // Requiring a higher address makes the loop end even when a chunk's size is damaged.
    if (!walker.GetNextChunk(next) || next <= address) break;
    address = next;
  }
}

// An "idx1" right after the first movi list, as every AVI 1.0 file and the
// first RIFF form of OpenDML carry it.
void FindOldIndex(const std::string &file, const std::vector<uint8_t> &head, VolumeEntry &entry) {
  size_t headerSize = 0;
  if (FindAviHeaderArea(head.data(), head.size(), headerSize) != AviHeaderSearch::kFound) return;
  // The last 12 bytes of the area are "LIST", the size and "movi", and the size counts from
  // "movi". With headerSize 2048 and moviSize 1001 the next chunk is at 2044 + 1001 + 1 = 3046,
  // the 1 being the pad byte after an odd size.
  const uint64_t moviSize = GetLE32(head.data() + headerSize - 8);
  const uint64_t at = headerSize - 4 + moviSize + (moviSize & 1);
  std::ifstream in(file, std::ios::binary);
  unsigned char chunk[8] = {};
  // A volume that ends with its movie list fails this read and simply has no old index.
  if (!in.seekg(static_cast<std::streamoff>(at)) || !in.read(reinterpret_cast<char *>(chunk), 8)) return;
  if (std::memcmp(chunk, "idx1", 4) != 0) return;
  entry.hasOldIndex = true;
  // An idx1 entry takes 16 bytes, so a chunk of 4800 holds 300.
  entry.oldIndexEntries = GetLE32(chunk + 4) / 16;
}

// On a failure part-way, `volumes` keeps the entries listed before it.
HRESULT ListVolumes(const std::string &output, std::vector<VolumeEntry> &volumes) {
  volumes.clear();
  // A directory is no volume, whatever names of a set stand beside it.
  DWORD attributes = GetFileAttributesA(output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return HResultFromWin32(ERROR_DIRECTORY);
  }
  // The writer's naming: the set from the name given, then volume names by
  // index. Plain text functions, so a listing reads no settings and writes
  // none.
  VolumeSetName set;
  ParseVolumeName(output, set);

  // Set by volume 0 and kept for the whole set, so a later volume is described by the same rules
  // even if its own head shows nothing familiar.
  VolumeEntry::Kind kind = VolumeEntry::Kind::kOther;
  for (int32_t index = 0; index < kMaximumVolumes; ++index) {
    std::string file = MakeVolumeName(set, index);
    if (!FileExists(file)) {
      if (index == 0) return HResultFromWin32(ERROR_FILE_NOT_FOUND);
      break;
    }
    VolumeEntry entry;
    entry.index = index;
    entry.file = file;
    std::vector<uint8_t> head;
    HRESULT result = ReadHead(file, kMpegLookBytes, head, entry.size);
    if (FAILED(result)) return result;
    // For a kind without a describer this is the final word; the others may change it.
    entry.hasData = entry.size > 0;
    size_t headerSize = 0;
    const AviHeaderSearch avi =
        head.size() >= 12 ? FindAviHeaderArea(head.data(), head.size(), headerSize) : AviHeaderSearch::kInvalid;
    if (index == 0) {
      // The order matters: the pack search accepts a match anywhere in the head and could hit by
      // chance inside another container, so it comes last. Transport packets have to begin at byte
      // 0.
      const TsLayoutMatch packets = FindTsLayout(head.data(), head.size(), 4);
      if (avi != AviHeaderSearch::kInvalid) {
        kind = VolumeEntry::Kind::kAvi;
      } else if (packets.layout.packetBytes != 0 && packets.firstPacket == 0) {
        kind = VolumeEntry::Kind::kTs;
      } else if (IsoLayoutOf(head.data(), head.size()) != IsoLayout::kNotIso) {
        kind = VolumeEntry::Kind::kMp4;
      } else if (head.size() >= 4 && head[0] == 0x1A && head[1] == 0x45 && head[2] == 0xDF && head[3] == 0xA3) {
        kind = VolumeEntry::Kind::kMkv;
      } else if (FindPackStart(head.data(), head.size(), 0) != kNoUnit) {
        kind = VolumeEntry::Kind::kMpeg;
      }
    }
    // A header area longer than the first MiB is read whole (at most as much
    // as the writer follows); the rest of a volume never is.
    if (kind == VolumeEntry::Kind::kAvi && avi == AviHeaderSearch::kNeedMore && head.size() == kMpegLookBytes) {
      result = ReadHead(file, kMaxAviHeaderArea, head, entry.size);
      if (FAILED(result)) return result;
    }
    if (kind == VolumeEntry::Kind::kMpeg) {
      DescribeMpegVolume(head.data(), head.size() < kMpegLookBytes ? head.size() : kMpegLookBytes, entry);
    } else if (kind == VolumeEntry::Kind::kAvi) {
      DescribeAviVolume(head.data(), head.size(), entry);
      FindOldIndex(file, head, entry);
    } else if (kind == VolumeEntry::Kind::kTs) {
      DescribeTsVolume(head.data(), head.size() < kMpegLookBytes ? head.size() : kMpegLookBytes, entry);
    } else if (kind == VolumeEntry::Kind::kMp4) {
      DescribeMp4Volume(file, entry);
    } else if (kind == VolumeEntry::Kind::kMkv) {
      DescribeMkvVolume(file, entry);
    }
    volumes.push_back(std::move(entry));
  }
  return S_OK;
}

std::string FormatVolumeList(const std::vector<VolumeEntry> &volumes) {
  std::string text;
  char line[512];
  int64_t total = 0;
  // The names in one column as wide as the longest.
  size_t width = 0;
  for (const VolumeEntry &v : volumes) width = v.file.size() > width ? v.file.size() : width;
  for (const VolumeEntry &v : volumes) {
    total += v.size;
    // The name whatever its length (a path may be as long as the system
    // opens); the numbers around it from the line buffer.
    std::snprintf(line, sizeof line, "%3d  ", v.index + 1);
    text += line;
    text += v.file;
    // With movie.mpg (9) and movie.-vol-02.mpg (17) the first name gets 8 blanks.
    text.append(width - v.file.size(), ' ');
    std::snprintf(line, sizeof line, " %14lld bytes", static_cast<long long>(v.size));
    text += line;
    if (v.kind == VolumeEntry::Kind::kMpeg) {
      if (v.hasScr) text += "  scr " + Seconds(v.firstScr);
      if (v.hasPts) text += "  pts " + Seconds(v.firstPts);
      if (v.hasDts) text += "  dts " + Seconds(v.firstDts);
      if (!v.hasScr) text += "  no pack header";
    } else if (v.kind == VolumeEntry::Kind::kTs) {
      if (v.hasPcr) text += "  pcr " + Seconds(v.firstPcr);
      if (v.hasPts) text += "  pts " + Seconds(v.firstPts);
      if (v.hasDts) text += "  dts " + Seconds(v.firstDts);
      if (!v.hasPcr && !v.hasPts) text += "  no clock";
    } else if (v.kind == VolumeEntry::Kind::kMkv) {
      char times[96];
      std::snprintf(times, sizeof times, "  time %.6f-%.6f", v.firstTime, v.lastTime);
      if (v.hasBlocks) text += times;
      text += "  clusters " + std::to_string(v.clusters);
      text += v.hasCues ? "  cues " + std::to_string(v.cuePoints) : std::string("  no Cues");
    } else if (v.kind == VolumeEntry::Kind::kAvi) {
      if (!v.hasAviHeader) {
        text += "  no AVI header";
      } else {
        text += "  frames " + std::to_string(v.totalFrames);
        if (v.hasGrandFrames) text += " (all RIFFs " + std::to_string(v.grandFrames) + ")";
        for (size_t s = 0; s < v.streams.size(); ++s) {
          const AviStreamFrames &stream = v.streams[s];
          // Gives for instance "[0] vids/H264 300", or "[1] auds 1200" when the handler is empty.
          text += "  [" + std::to_string(s) + "] " + stream.type;
          if (!stream.handler.empty()) text += "/" + stream.handler;
          text += " " + std::to_string(stream.frames);
        }
        if (v.hasOldIndex) text += "  idx1 " + std::to_string(v.oldIndexEntries);
        if (v.superIndexEntries != 0) text += "  indx " + std::to_string(v.superIndexEntries);
        if (!v.hasOldIndex && v.superIndexEntries == 0) text += "  no index";
      }
    } else if (v.kind == VolumeEntry::Kind::kMp4) {
      text += "  fragments " + std::to_string(v.fragments);
      if (v.hasDecodeTimes) {
        char times[96];
        std::snprintf(times, sizeof times, "  decode %.6f .. %.6f", v.firstDecode, v.lastDecode);
        text += times;
      }
    }
    if (!v.hasData) text += "  no data";
    text += "\n";
  }
  std::snprintf(line, sizeof line, "%zu volume%s, %lld bytes\n", volumes.size(), volumes.size() == 1 ? "" : "s",
                static_cast<long long>(total));
  text += line;
  return text;
}

bool PrintVolumeList(FILE *out, FILE *err, const std::vector<VolumeEntry> &volumes) {
  const std::string text = FormatVolumeList(volumes);
  // Sent as one text, so one result covers the whole listing.
  const HRESULT result = PutStreamText(out, text.data(), text.size());
  if (SUCCEEDED(result)) return true;
  // front() needs a volume, so an empty list leaves the name out of the message.
  const std::string first = volumes.empty() ? std::string() : " of " + volumes.front().file;
  std::fprintf(err, "%s\n", FailureLine("cannot write the volume list" + first, result).c_str());
  return false;
}
