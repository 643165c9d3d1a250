// Reads AVI files that ffmpeg made and compares every index and header with
// what ffprobe reports: an OpenDML file past 1 GiB (super and standard
// indexes, two RIFF forms) and a small AVI 1.0 file with "idx1".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "riff/avi_header_base.h"
#include "util/byte_codec.h"
#include "riff/riff_index_base.h"
#include "tests/riff/avi_file_reader.h"
#include "tests/testing/temp_dir.h"

namespace {

struct Chunk {
  uint64_t pos;
  uint32_t code;
  uint32_t listCode;
  uint32_t fourcc;
  uint32_t size;
};

// Every chunk in document order, found by stepping through the whole file.
std::vector<Chunk> WalkFile(const MappedFile &file) {
  std::vector<Chunk> chunks;
  unsigned char *at = file.Begin();
  while (at < file.End()) {
    CRiffChunkBase chunk(at, file.End());
    RiffChunkInfo info;
    if (!chunk.GetChunkInfo(info)) break;
    chunks.push_back({static_cast<uint64_t>(at - file.Begin()), info.code, info.listCode, info.fourcc, info.size});
    unsigned char *next = nullptr;
    if (!chunk.GetNextChunk(next) || next <= at) break;
    at = next;
  }
  return chunks;
}

// Loads one chunk into an object's own window the way the volume finisher
// loads it from disk: 16 bytes first, then exactly the chunk's extent.
template <typename T>
bool LoadChunk(const MappedFile &file, uint64_t pos, T &object) {
  unsigned char scratch[16] = {};
  size_t n = std::min<size_t>(16, file.Size() - pos);
  memcpy(scratch, file.Begin() + pos, n);
  if (!object.AttachBuffer(scratch, scratch + n, true)) return false;
  uint32_t extent = 0;
  if (!object.GetExtent(extent) || pos + extent > file.Size()) return false;
  if (!object.AllocateBuffer(extent, true)) return false;
  unsigned char *start = nullptr;
  if (!object.GetStart(start)) return false;
  memcpy(start, file.Begin() + pos, extent);
  return true;
}

struct Entry {
  uint64_t offset;
  uint32_t size;
  bool key;
  uint16_t stream;
  uint32_t duration;
  bool operator==(const Entry &o) const {
    return std::tie(offset, size, key, stream) == std::tie(o.offset, o.size, o.key, o.stream);
  }
  bool operator<(const Entry &o) const { return offset < o.offset; }
};

std::vector<Entry> Entries(CRiffIndexBase &index) {
  std::vector<Entry> out;
  uint64_t offset = 0;
  for (int32_t n = 0; index.GetEntryOffset(offset, n); ++n) {
    RiffChunkInfo info;
    EXPECT_TRUE(index.GetEntryChunkInfo(info, offset));
    uint16_t stream = 0xFFFF;
    ParseStreamNumber(info.fourcc, stream);
    out.push_back({offset, info.size, false, stream, 0});
  }
  return out;
}

// Entries with key flags, read straight from the encoded chunk bytes'
// decoded form: the key flag is not part of GetEntryChunkInfo.
std::vector<Entry> EntriesWithFlags(const MappedFile &file, uint64_t pos) {
  // Decode through the index object, then take the key flags from the
  // entry sizes' bit 31 (standard) or the flags word (old index).
  CRiffIndexBase index(0);
  std::vector<Entry> out;
  if (!LoadChunk(file, pos, index)) return out;
  index.ParseIndex(true);
  out = Entries(index);
  unsigned char *start = nullptr;
  index.GetStart(start);
  uint32_t kind = 0;
  index.GetIndexKind(kind);
  for (size_t i = 0; i < out.size(); ++i) {
    if (kind == kIndexStandard) {
      out[i].key = (GetLE32(start + 8 + 24 + 8 * i + 4) & 0x80000000u) == 0;
    } else if (kind == kIndexOld) {
      // Entries are in file order in ffmpeg's idx1; the map keeps offsets
      // ascending, which is the same order.
      out[i].key = (GetLE32(start + 8 + 16 * i + 4) & kAviifKeyframe) != 0;
    } else if (kind == kIndexSuper) {
      out[i].duration = GetLE32(start + 8 + 24 + 16 * i + 12);
    }
  }
  return out;
}

// Writes the index back into its own chunk and reads it again: the same
// entries, the same size field, zeros in every slot past the entries.
void CheckRewrite(const MappedFile &file, uint64_t pos) {
  CRiffIndexBase index(0);
  ASSERT_TRUE(LoadChunk(file, pos, index));
  index.ParseIndex(true);
  std::vector<Entry> before = Entries(index);
  uint32_t sizeBefore = GetLE32(file.Begin() + pos + 4);
  ASSERT_TRUE(index.WriteIndex()) << pos;
  unsigned char *start = nullptr;
  ASSERT_TRUE(index.GetStart(start));
  EXPECT_EQ(GetLE32(start + 4), sizeBefore);
  CRiffIndexBase again(start, start + index.GetSize(true));
  again.ParseIndex(true);
  EXPECT_EQ(Entries(again), before) << pos;
  uint32_t kind = 0;
  index.GetIndexKind(kind);
  size_t first = 8 + (kind == kIndexOld ? 0 : 24) + before.size() * index.GetEntrySize();
  for (size_t i = first; i < index.GetSize(true); ++i) ASSERT_EQ(start[i], 0) << pos << " byte " << i;
}

std::string Fourcc(uint32_t value) {
  unsigned char bytes[4];
  PutLE32(bytes, value);
  return std::string(reinterpret_cast<char *>(bytes), 4);
}

std::vector<Entry> PacketsAsEntries(const std::vector<ProbePacket> &packets) {
  std::vector<Entry> out;
  for (const ProbePacket &p : packets) out.push_back({p.pos, p.size, p.key, static_cast<uint16_t>(p.stream), 0});
  std::sort(out.begin(), out.end());
  return out;
}

// Compares "avih", every "strh" and "dmlh" with ffprobe's stream fields.
void CheckHeaders(const MappedFile &file, const std::vector<Chunk> &chunks, const std::string &path,
                  const std::vector<ProbePacket> &packets, double seconds, bool openDml) {
  std::vector<std::map<std::string, std::string>> streams;
  ASSERT_TRUE(ProbeStreams(path, streams));
  std::vector<uint64_t> packetCount(streams.size(), 0);
  for (const ProbePacket &p : packets) ++packetCount[p.stream];

  int mainHeaders = 0;
  int extendedHeaders = 0;
  size_t streamIndex = 0;
  for (const Chunk &c : chunks) {
    if (c.code != kCodeAvih && c.code != kCodeStrh && c.code != kCodeDmlh) continue;
    CAviHeaderBase header(0);
    ASSERT_TRUE(LoadChunk(file, c.pos, header));
    ASSERT_TRUE(header.ParseHeader(true)) << Fourcc(c.fourcc);
    uint32_t kind = 0;
    unsigned char *record = nullptr;
    ASSERT_TRUE(header.GetRecordPointer(kind, record));
    uint64_t length = 0;
    ASSERT_TRUE(header.GetLength(length));
    if (c.code == kCodeAvih) {
      ++mainHeaders;
      EXPECT_EQ(GetLE32(record + 32), streams.size()) << "dwStreams";
      if (openDml) {
        EXPECT_LE(length, packetCount[0]) << "dwTotalFrames counts the first RIFF form";
        EXPECT_GT(length, 0u);
      } else {
        EXPECT_EQ(length, packetCount[0]) << "dwTotalFrames";
      }
    } else if (c.code == kCodeDmlh) {
      ++extendedHeaders;
      EXPECT_EQ(length, packetCount[0]) << "dwGrandFrames";
    } else {
      ASSERT_LT(streamIndex, streams.size());
      auto &probe = streams[streamIndex];
      std::string type = Fourcc(GetLE32(record + 8));
      EXPECT_EQ(type == "vids" ? "video" : type == "auds" ? "audio" : type, probe["codec_type"]);
      uint32_t scale = GetLE32(record + 28);
      uint32_t rate = GetLE32(record + 32);
      uint32_t divisor = std::gcd(scale, rate);
      if (probe["codec_type"] == "video") {
        EXPECT_EQ(std::to_string(rate / divisor) + "/" + std::to_string(scale / divisor), probe["r_frame_rate"]);
        EXPECT_EQ(length, packetCount[streamIndex]) << "video dwLength";
        EXPECT_EQ(GetLE32(record + 52), 0u) << "one frame per chunk";
      } else {
        EXPECT_EQ(std::to_string(scale / divisor) + "/" + std::to_string(rate / divisor), probe["time_base"]);
      }
      EXPECT_EQ(std::to_string(length), probe["nb_frames"]) << "dwLength of stream " << streamIndex;
      double duration = 0;
      uint64_t totalBytes = 0;
      for (const ProbePacket &p : packets) {
        if (p.stream == static_cast<int>(streamIndex)) totalBytes += p.size;
      }
      ASSERT_TRUE(header.ComputeDuration(packetCount[streamIndex], totalBytes, duration));
      EXPECT_NEAR(duration, seconds, 0.05) << "stream " << streamIndex;
      ++streamIndex;
    }
  }
  EXPECT_EQ(mainHeaders, 1);
  EXPECT_EQ(extendedHeaders, openDml ? 1 : 0);
  EXPECT_EQ(streamIndex, streams.size());
}

bool SkipWithoutFfmpeg() { return !HaveTool("ffmpeg") || !HaveTool("ffprobe"); }

}  // namespace

TEST(RealAvi, OpenDmlFilePastOneGibibyte) {
  if (SkipWithoutFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  TempDir dir;
  const std::string path = dir.File("big.avi");
  std::string output;
  // Raw video passes 1 GiB in a few seconds: 800 frames of 1382400 bytes.
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i color=c=gray:size=1280x720:rate=25 -f lavfi -i sine "
                         "-t 32 -c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -f avi '" + path + "'",
                         output));
  MappedFile file(path);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_GT(file.Size(), 1ull << 30);
  std::vector<ProbePacket> packets;
  ASSERT_TRUE(ProbePackets(path, packets));

  std::vector<Chunk> chunks = WalkFile(file);
  ASSERT_FALSE(chunks.empty());
  EXPECT_GT(chunks.back().pos, 1ull << 30) << "the walk reached the end of the file";
  int riffForms = 0;
  std::vector<Entry> standard;
  std::map<uint64_t, std::pair<uint16_t, uint64_t>> ixChunks;  // pos -> stream, entries
  std::vector<uint64_t> superIndexes;
  std::vector<uint64_t> oldIndexes;
  uint64_t firstMovi = 0;
  for (const Chunk &c : chunks) {
    if (c.code == kCodeList && c.listCode == kCodeMovi && firstMovi == 0) firstMovi = c.pos;
    if (c.code == kCodeRiff) ++riffForms;
    if (c.code == kCodeIdx1) oldIndexes.push_back(c.pos);
    if (c.code == kCodeIx) {
      CRiffIndexBase index(0);
      ASSERT_TRUE(LoadChunk(file, c.pos, index));
      ASSERT_TRUE(index.ParseIndex(true)) << c.pos;
      uint32_t kind = 0;
      index.GetIndexKind(kind);
      EXPECT_EQ(kind, kIndexStandard);
      std::vector<Entry> entries = EntriesWithFlags(file, c.pos);
      uint16_t stream = 0xFFFF;
      ASSERT_TRUE(ParseStreamNumber(c.fourcc, stream));
      // Standard index offsets point at the chunk's data, as ffprobe's
      // packet positions do.
      for (const Entry &e : entries) {
        EXPECT_EQ(e.stream, stream);
        standard.push_back(e);
      }
      ixChunks[c.pos] = {stream, entries.size()};
      CheckRewrite(file, c.pos);
    }
    if (c.code == kCodeIndx) superIndexes.push_back(c.pos);
  }
  EXPECT_EQ(riffForms, 2);
  std::sort(standard.begin(), standard.end());
  std::vector<Entry> expected = PacketsAsEntries(packets);
  EXPECT_EQ(standard, expected) << "standard index entries against ffprobe's packets";

  // ffmpeg also leaves an "idx1" for the first RIFF form: each of its
  // entries is one of the packets.
  ASSERT_LE(oldIndexes.size(), 1u);
  for (uint64_t pos : oldIndexes) {
    std::vector<Entry> entries = EntriesWithFlags(file, pos);
    ASSERT_FALSE(entries.empty());
    for (Entry e : entries) {
      e.offset += firstMovi + 16;
      EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), e) &&
                  *std::lower_bound(expected.begin(), expected.end(), e) == e)
          << e.offset;
    }
    EXPECT_LT(entries.size(), expected.size());
  }

  // Every super index entry points at a standard index of its stream.
  ASSERT_EQ(superIndexes.size(), 2u);
  size_t pointed = 0;
  for (uint64_t pos : superIndexes) {
    std::vector<Entry> entries = EntriesWithFlags(file, pos);
    ASSERT_FALSE(entries.empty());
    for (const Entry &e : entries) {
      auto found = ixChunks.find(e.offset);
      ASSERT_NE(found, ixChunks.end()) << e.offset;
      EXPECT_EQ(found->second.first, e.stream);
      EXPECT_EQ(e.size, 8 + GetLE32(file.Begin() + e.offset + 4));
      if (e.stream == 0) {
        EXPECT_EQ(e.duration, found->second.second) << "video: one frame per entry";
      }
      ++pointed;
    }
    CheckRewrite(file, pos);
  }
  EXPECT_EQ(pointed, ixChunks.size());
  CheckHeaders(file, chunks, path, packets, 32.0, true);
}

TEST(RealAvi, SmallAviWithOldIndex) {
  if (SkipWithoutFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  TempDir dir;
  const std::string path = dir.File("small.avi");
  std::string output;
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine -t 4 "
                         "-c:v mpeg4 -g 10 -c:a pcm_s16le -f avi '" + path + "'",
                         output));
  MappedFile file(path);
  ASSERT_TRUE(file.IsOpen());
  std::vector<ProbePacket> packets;
  ASSERT_TRUE(ProbePackets(path, packets));
  std::vector<Chunk> chunks = WalkFile(file);
  uint64_t moviPos = 0;
  int oldIndexes = 0;
  for (const Chunk &c : chunks) {
    if (c.code == kCodeList && c.listCode == kCodeMovi) moviPos = c.pos;
    EXPECT_NE(c.code, kCodeIx);
    if (c.code != kCodeIdx1) continue;
    ++oldIndexes;
    ASSERT_NE(moviPos, 0u);
    std::vector<Entry> entries = EntriesWithFlags(file, c.pos);
    // idx1 offsets count from the "movi" type, 8 bytes into the list, to the
    // chunk's first byte; ffprobe reports the position of its data.
    for (Entry &e : entries) e.offset += moviPos + 8 + 8;
    std::sort(entries.begin(), entries.end());
    std::vector<Entry> expected = PacketsAsEntries(packets);
    EXPECT_EQ(entries, expected);
    size_t keys = std::count_if(expected.begin(), expected.end(), [](const Entry &e) { return e.key; });
    EXPECT_LT(keys, expected.size()) << "the file has frames that are not key frames";
    CheckRewrite(file, c.pos);
  }
  EXPECT_EQ(oldIndexes, 1);
  CheckHeaders(file, chunks, path, packets, 4.0, false);
}
