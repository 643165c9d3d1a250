// AVI files made by ffmpeg, delivered the way a multiplexer writes them and
// split into volumes; every volume is judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "riff/avi_header_base.h"
#include "util/byte_codec.h"
#include "riff/riff_index_base.h"
#include "tests/pack/avi_replay.h"
#include "tests/riff/avi_file_reader.h"
#include "tests/testing/temp_dir.h"

namespace {

struct VolumeFacts {
  std::map<int, uint64_t> chunks;    // data chunks per stream
  std::map<int, uint64_t> nonEmpty;  // of them, those with data (a reader skips empty ones)
  std::map<int, uint64_t> bytes;
};

template <typename T>
bool AttachChunk(const MappedFile &file, uint64_t pos, T &object) {
  if (pos + 8 > file.Size()) return false;
  uint64_t end = pos + 8 + GetLE32(file.Begin() + pos + 4);
  if (end > file.Size()) return false;
  return object.AttachBuffer(file.Begin() + pos, file.Begin() + end, true);
}

// The data chunks of a volume, by position; the flag marks them listed.
std::map<uint64_t, bool> DataChunks(const unsigned char *data, uint64_t size) {
  std::map<uint64_t, bool> chunks;
  for (uint32_t code : {kCodeCompressedVideo, kCodeAudio, kCodeUncompressedVideo, kCodeStreamData}) {
    for (uint64_t pos : FindChunks(data, size, code)) chunks[pos] = false;
  }
  return chunks;
}

// An AVI 1.0 volume, and an OpenDML volume of a single RIFF form, carries
// one "idx1" over its own chunks: every data chunk listed exactly once,
// every entry at a chunk of its id and size inside the volume.
void CheckOldIndex(const unsigned char *data, uint64_t size) {
  const std::vector<uint64_t> indexes = FindChunks(data, size, kCodeIdx1);
  if (!FindChunks(data, size, kCodeIndx).empty()) {
    const size_t forms = FindChunks(data, size, kCodeRiff).size();
    if (forms > 1) {
      EXPECT_TRUE(indexes.empty()) << "an idx1 in a volume of " << forms << " RIFF forms";
      return;
    }
  }
  ASSERT_EQ(indexes.size(), 1u) << "volume without its idx1";
  const uint64_t movie = FindFirstMovieChunk(data, size);
  ASSERT_GE(movie, 12u);
  const uint64_t base = movie - 4;  // offsets count from the "movi" id
  std::map<uint64_t, bool> chunks = DataChunks(data, size);
  const uint64_t at = indexes[0];
  const uint32_t entries = GetLE32(data + at + 4) / 16;
  ASSERT_LE(at + 8 + 16ull * entries, size);
  for (uint32_t i = 0; i < entries; ++i) {
    const unsigned char *entry = data + at + 8 + 16 * i;
    const uint64_t pos = base + GetLE32(entry + 8);
    ASSERT_LE(pos + 8, size) << "entry " << i << " past the volume";
    EXPECT_EQ(GetLE32(data + pos), GetLE32(entry)) << "entry " << i << ": another id at " << pos;
    EXPECT_EQ(GetLE32(data + pos + 4), GetLE32(entry + 12)) << "entry " << i << ": another size";
    auto found = chunks.find(pos);
    ASSERT_NE(found, chunks.end()) << "entry " << i << " at no data chunk";
    EXPECT_FALSE(found->second) << "chunk at " << pos << " listed twice";
    found->second = true;
  }
  for (const auto &[pos, listed] : chunks) EXPECT_TRUE(listed) << "chunk at " << pos << " not listed";
  EXPECT_EQ(at + 8 + GetLE32(data + at + 4), size) << "idx1 ends the volume";
  EXPECT_EQ(uint64_t{GetLE32(data + 4)} + 8, size) << "the RIFF form holds the idx1";
}

// An OpenDML volume: each stream's super index lists standard indexes of
// this volume with their size and the stream's duration in them; each data
// chunk is listed exactly once, in a standard index of its stream whose
// base is the start of the RIFF form holding the chunk, every entry at a
// chunk of the index's id and of the entry's size.
void CheckStandardIndexes(const unsigned char *data, uint64_t size) {
  const std::vector<uint64_t> supers = FindChunks(data, size, kCodeIndx);
  if (supers.empty()) return;
  const std::vector<uint64_t> headers = FindChunks(data, size, kCodeStrh);
  const std::vector<uint64_t> forms = FindChunks(data, size, kCodeRiff);
  std::map<uint64_t, bool> chunks = DataChunks(data, size);
  size_t header = 0;
  for (uint64_t super : supers) {
    while (header < headers.size() && headers[header] < super) ++header;
    ASSERT_GT(header, 0u) << "super index before any stream header";
    const uint32_t sampleSize = GetLE32(data + headers[header - 1] + 52);
    const uint32_t used = GetLE32(data + super + 12);
    ASSERT_LE(super + 32 + 16ull * used, size);
    EXPECT_GT(used, 0u) << "super index at " << super << " lists nothing";
    for (uint32_t n = 0; n < used; ++n) {
      const unsigned char *slot = data + super + 32 + 16 * n;
      const uint64_t ix = GetLE64(slot);
      ASSERT_LE(ix + 32, size) << "standard index " << n << " past the volume";
      ASSERT_EQ(LookupChunkCode(data + ix), kCodeIx) << "super entry " << n << " at " << ix;
      EXPECT_EQ(GetLE32(slot + 8), GetLE32(data + ix + 4) + 8) << "size of the standard index at " << ix;
      const uint32_t count = GetLE32(data + ix + 12);
      const uint32_t id = GetLE32(data + ix + 16);
      const uint64_t base = GetLE64(data + ix + 20);
      ASSERT_LE(ix + 32 + 8ull * count, size);
      uint64_t bytes = 0;
      for (uint32_t k = 0; k < count; ++k) {
        const unsigned char *entry = data + ix + 32 + 8 * k;
        const uint64_t pos = base + GetLE32(entry) - 8;
        const uint32_t chunkSize = GetLE32(entry + 4) & 0x7FFFFFFFu;
        ASSERT_LE(pos + 8 + chunkSize, size) << "entry " << k << " of " << ix << " past the volume";
        EXPECT_EQ(GetLE32(data + pos), id) << "entry " << k << " of " << ix << ": another id at " << pos;
        EXPECT_EQ(GetLE32(data + pos + 4), chunkSize) << "entry " << k << " of " << ix << ": another size";
        const auto form = std::upper_bound(forms.begin(), forms.end(), pos);
        ASSERT_NE(form, forms.begin());
        EXPECT_EQ(*(form - 1), base) << "entry " << k << " of " << ix << " outside the form of its base";
        auto found = chunks.find(pos);
        ASSERT_NE(found, chunks.end()) << "entry " << k << " of " << ix << " at no data chunk";
        EXPECT_FALSE(found->second) << "chunk at " << pos << " listed twice";
        found->second = true;
        bytes += chunkSize;
      }
      EXPECT_EQ(GetLE32(slot + 12), sampleSize == 0 ? count : bytes / sampleSize)
          << "duration of the standard index at " << ix;
    }
  }
  for (const auto &[pos, listed] : chunks) EXPECT_TRUE(listed) << "chunk at " << pos << " not listed";
}

// Checks one volume's structure, its size against the boundary, and counts
// its data chunks per stream.
void CheckVolumeStructure(const std::string &path, int64_t boundary, VolumeFacts &facts) {
  SCOPED_TRACE(path);
  MappedFile file(path);
  ASSERT_TRUE(file.IsOpen());
  const unsigned char *data = file.Begin();
  const uint64_t size = file.Size();
  EXPECT_LE(size, static_cast<uint64_t>(boundary)) << "the volume, its indexes included, exceeds the boundary";
  CheckOldIndex(data, size);
  CheckStandardIndexes(data, size);
  for (uint64_t pos : FindChunks(data, size, kCodeRiff)) {
    EXPECT_LE(pos + 8 + GetLE32(data + pos + 4), size) << "RIFF at " << pos;
  }
  for (uint64_t pos : FindChunks(data, size, kCodeList)) {
    if (LookupChunkCode(data + pos + 8) != kCodeMovi) continue;
    EXPECT_LE(pos + 8 + GetLE32(data + pos + 4), size) << "movi at " << pos;
  }
  for (uint32_t code : {kCodeCompressedVideo, kCodeAudio, kCodeUncompressedVideo, kCodeStreamData}) {
    for (uint64_t pos : FindChunks(data, size, code)) {
      uint16_t stream = 0xFFFF;
      ParseStreamNumber(GetLE32(data + pos), stream);
      ++facts.chunks[stream];
      if (GetLE32(data + pos + 4) != 0) ++facts.nonEmpty[stream];
      facts.bytes[stream] += GetLE32(data + pos + 4);
    }
  }
  // Every super index lists standard indexes of its stream inside this file.
  std::vector<uint64_t> headers = FindChunks(data, size, kCodeStrh);
  int stream = -1;
  uint64_t at = 0;
  std::vector<uint64_t> supers = FindChunks(data, size, kCodeIndx);
  for (uint64_t pos : supers) {
    while (at < headers.size() && headers[at] < pos) stream = static_cast<int>(at++);
    CRiffIndexBase super(0);
    ASSERT_TRUE(AttachChunk(file, pos, super));
    super.ParseIndex(true);
    uint64_t offset = 0;
    for (int32_t n = 0; super.GetEntryOffset(offset, n); ++n) {
      RiffChunkInfo info;
      ASSERT_TRUE(super.GetEntryChunkInfo(info, offset));
      ASSERT_LE(offset + info.size, size) << "super index entry past the file";
      ASSERT_EQ(LookupChunkCode(data + offset), kCodeIx) << "entry " << n << " at " << offset;
      uint16_t number = 0xFFFF;
      ParseStreamNumber(GetLE32(data + offset), number);
      EXPECT_EQ(number, stream);
      CRiffIndexBase standard(0);
      ASSERT_TRUE(AttachChunk(file, offset, standard));
      standard.ParseIndex(true);
      uint64_t entry = 0;
      for (int32_t k = 0; standard.GetEntryOffset(entry, k); ++k) {
        ASSERT_LT(entry, size);
        ASSERT_GE(entry, 8u);
        uint16_t owner = 0xFFFF;
        ParseStreamNumber(GetLE32(data + entry - 8), owner);
        EXPECT_EQ(owner, number) << "standard index entry at " << entry;
      }
    }
  }
}

// ffprobe and ffmpeg read the volume; packets and dwLength agree with the
// chunks it holds.
// Streams of fixed-size samples (PCM) are compared by bytes: with an index
// ffmpeg cuts their chunks into packets of its own size.
void CheckVolumeWithReaders(const std::string &path, const VolumeFacts &facts, std::map<int, uint64_t> &packets,
                            std::map<int, uint64_t> &packetBytes) {
  SCOPED_TRACE(path);
  std::vector<std::map<std::string, std::string>> streams;
  ASSERT_TRUE(ProbeStreams(path, streams));
  std::string errors;
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", errors));
  EXPECT_EQ(errors, "") << "decoding reports errors";
  std::vector<ProbePacket> list;
  ProbePackets(path, list);
  std::map<int, uint64_t> counted;
  std::map<int, uint64_t> countedBytes;
  for (const ProbePacket &p : list) {
    ++counted[p.stream];
    countedBytes[p.stream] += p.size;
  }
  MappedFile file(path);
  ASSERT_TRUE(file.IsOpen());
  std::vector<uint64_t> headers = FindChunks(file.Begin(), file.Size(), kCodeStrh);
  ASSERT_EQ(headers.size(), streams.size());
  for (size_t s = 0; s < streams.size(); ++s) {
    int stream = static_cast<int>(s);
    uint64_t chunks = facts.chunks.count(stream) ? facts.chunks.at(stream) : 0;
    uint64_t nonEmpty = facts.nonEmpty.count(stream) ? facts.nonEmpty.at(stream) : 0;
    CAviHeaderBase header(0);
    ASSERT_TRUE(AttachChunk(file, headers[s], header));
    ASSERT_TRUE(header.ParseHeader(true));
    uint64_t length = 0;
    ASSERT_TRUE(header.GetLength(length));
    uint32_t kind = 0;
    unsigned char *record = nullptr;
    ASSERT_TRUE(header.GetRecordPointer(kind, record));
    uint32_t sampleSize = GetLE32(record + 52);
    uint64_t bytes = facts.bytes.count(stream) ? facts.bytes.at(stream) : 0;
    if (sampleSize == 0) {
      EXPECT_EQ(counted[stream], nonEmpty) << "stream " << s << ": packets against chunks";
      packets[stream] += counted[stream];
    }
    EXPECT_EQ(countedBytes[stream], bytes) << "stream " << s << ": packet bytes against chunk bytes";
    packetBytes[stream] += countedBytes[stream];
    EXPECT_EQ(length, sampleSize == 0 ? chunks : bytes / sampleSize) << "dwLength of stream " << s;
  }
}

bool SkipWithoutFfmpeg() { return !HaveTool("ffmpeg") || !HaveTool("ffprobe"); }

struct RealCase {
  const char *name;
  const char *command;  // %s is the output path
  int64_t boundary;
  bool zeroIndexes;
  size_t leastVolumes;
  size_t mostVolumes;
  uint32_t largestPiece;
  bool wholeChunks = false;
  // Every volume but the last at least the boundary less this (0: not checked).
  int64_t fill = 0;
};

void RunRealCase(const RealCase &c) {
  TempDir dir;
  const std::string input = dir.File("input.avi");
  std::string command = c.command;
  command.replace(command.find("%s"), 2, "'" + input + "'");
  std::string output;
  ASSERT_TRUE(RunCommand(command, output)) << command;
  std::vector<ProbePacket> inputPackets;
  ASSERT_TRUE(ProbePackets(input, inputPackets));
  std::map<int, uint64_t> expected;
  std::map<int, uint64_t> expectedBytes;
  for (const ProbePacket &p : inputPackets) {
    ++expected[p.stream];
    expectedBytes[p.stream] += p.size;
  }

  AviReplayResult result;
  {
    MappedFile file(input);
    ASSERT_TRUE(file.IsOpen());
    CPackManager manager;
    AviReplayOptions options;
    options.boundary = c.boundary;
    options.zeroIndexes = c.zeroIndexes;
    options.largestPiece = c.largestPiece;
    options.wholeChunks = c.wholeChunks;
    result = ReplayAvi(manager, file.Begin(), file.Size(), dir.File("out.avi"), options);
  }
  // The input is large; the volumes are all that is needed from here.
  RunCommand("rm -f '" + input + "'", output);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.finalized);
  EXPECT_EQ(result.state & 0x0F00, 0x0800u);
  EXPECT_GE(result.volumes.size(), c.leastVolumes);
  EXPECT_LE(result.volumes.size(), c.mostVolumes);

  std::map<int, uint64_t> packets;
  std::map<int, uint64_t> packetBytes;
  for (size_t v = 0; v < result.volumes.size(); ++v) {
    const std::string &volume = result.volumes[v];
    if (c.fill != 0 && v + 1 < result.volumes.size()) {
      EXPECT_GE(static_cast<int64_t>(std::filesystem::file_size(volume)), c.boundary - c.fill)
          << volume << " is not filled";
    }
    VolumeFacts facts;
    CheckVolumeStructure(volume, c.boundary, facts);
    CheckVolumeWithReaders(volume, facts, packets, packetBytes);
  }
  for (const auto &[stream, count] : packets) {
    EXPECT_EQ(count, expected[stream]) << "stream " << stream << ": packets over the volumes against the input's";
  }
  EXPECT_EQ(packetBytes, expectedBytes) << "packet bytes summed over the volumes against the input's";
}

}  // namespace

TEST(AviRealFiles, DeliveredAndSplitVolumesPlayByThemselves) {
  if (SkipWithoutFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  bool lame = HaveTool("ffmpeg") && [] {
    std::string out;
    return RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libmp3lame", out);
  }();
  const std::string audio = lame ? "-c:a libmp3lame" : "-c:a mp2";
  const std::string avi10 =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=sample_rate=44100 "
      "-vf noise=alls=20:allf=t -c:v mpeg4 -q:v 2 -g 5 " + audio + " -f avi ";
  const std::string small = avi10 + "-t 3 %s";
  const std::string split = avi10 + "-t 6 %s";
  const RealCase cases[] = {
      {"AVI 1.0 in one volume", small.c_str(), 0xFDFFFFFF, false, 1, 1, 300000},
      {"AVI 1.0 at the smallest boundary", split.c_str(), 0xAFFFFF, false, 3, 6, 2000000},
      {"OpenDML past 1 GiB at 100 MiB", 
       "ffmpeg -v error -y -f lavfi -i color=c=gray:size=1280x720:rate=25 -f lavfi -i sine -t 32 "
       "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -f avi %s",
       100 << 20, false, 10, 13, 4000000},
      {"OpenDML with standard indexes patched at the end",
       "ffmpeg -v error -y -f lavfi -i color=c=gray:size=1280x720:rate=25 -f lavfi -i sine -t 32 "
       "-c:v rawvideo -pix_fmt yuv420p -c:a pcm_s16le -f avi %s",
       100 << 20, true, 10, 13, 4000000},
      // Small key frames, about 1800 chunks a volume: a volume cut where the
      // next frame would not fit would have no room left for its idx1. The
      // split point keeps that room, and the volumes still fill up.
      {"AVI 1.0 of small key frames, volumes filled to the boundary",
       "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=100 -f lavfi -i sine=sample_rate=8000 -t 40 "
       "-c:v mjpeg -q:v 2 -c:a pcm_s16le -f avi %s",
       0xAFFFFF, false, 3, 3, 300000, false, 64 << 10},
      // Frames of 6 MB, over half the smallest boundary, each written whole:
      // the first frame must not be cut off into a volume of its own before
      // anything is in the first volume; every volume holds one frame.
      {"frames over half the boundary, a chunk a write",
       "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine -t 0.48 "
       "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi %s",
       0xAFFFFF, false, 12, 12, 1, true},
  };
  for (const RealCase &c : cases) {
    SCOPED_TRACE(c.name);
    RunRealCase(c);
  }
}
