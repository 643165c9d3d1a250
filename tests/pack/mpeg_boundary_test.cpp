// The boundary as a hard limit: built program streams of ~30 MB, replayed at
// the smallest boundary the way the sink writes. Whatever a stream holds (no
// anchor at all, audio alone under the plain program code, packs far apart,
// one pack for everything) no volume is over the boundary, the stream
// splits, the best split point the stream offers starts each volume, and
// each stream's payload over the volumes equals the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/mpeg_clock.h"
#include "media/mpeg_units.h"
#include "pack/random_access_spacing.h"
#include "ps_builder.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "volume_driver.h"

namespace {

constexpr int64_t kBoundary = 0xAFFFFF;

struct Shape {
  const char *name;
  DWORD code;
  bool video;           // video packets, else audio alone
  int anchorEvery;      // a video packet with PTS != DTS every n packs (0: none)
  int packetsPerPack;   // packets behind each pack header (0: one pack for all)
};

// Payload bytes from a running counter, kept clear of start codes, so a
// lost, doubled or moved byte shows.
void FillPayload(Bytes &packet, size_t from, uint32_t *counter) {
  for (size_t i = from; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(0x10 + (*counter)++ % 0xE0);
}

Bytes BuildStream(const Shape &shape, size_t total) {
  Bytes s;
  uint32_t counter = 0;
  int64_t clock = 0;
  size_t packets = 0;
  for (int pack = 0; s.size() < total; ++pack) {
    if (shape.packetsPerPack != 0 || pack == 0) {
      Append(s, Mpeg2PackHeader(clock));
      if (pack == 0) {
        Bytes system = SystemHeader();
        if (!shape.video) system[10] = 0xE0;  // no video stream allowed
        Append(s, system);
      }
    }
    const int count = shape.packetsPerPack == 0 ? static_cast<int>(total / 2000) + 1 : shape.packetsPerPack;
    for (int i = 0; i < count; ++i, ++packets) {
      const int64_t pts = 0x8000 + static_cast<int64_t>(packets) * 300;
      Bytes packet;
      if (shape.video && packets % 3 != 2) {
        const bool anchor = shape.anchorEvery != 0 && pack % shape.anchorEvery == 0 && i == 0;
        packet = Mpeg2Packet(0xE0, 3, pts, anchor ? pts - 3000 : pts, 2000);
      } else {
        packet = Mpeg2Packet(0xC0, i == 0 ? 2 : 0, pts, 0, 1500);
      }
      FillPayload(packet, packet.size() - (packet[3] == 0xE0 ? 2000 : 1500), &counter);
      Append(s, packet);
    }
    clock += 90;
  }
  return s;
}

// Each stream's payload, walking packs, system headers and packets.
bool CollectPayload(const Bytes &d, size_t from, std::map<int, Bytes> *payload) {
  size_t pos = from;
  while (pos + 6 <= d.size()) {
    if (!IsStartCodeAt(d.data(), d.size(), pos)) return false;
    const uint8_t id = d[pos + 3];
    if (id == kPackId) {
      pos += PackHeaderLength(d.data(), d.size(), pos);
      continue;
    }
    const size_t length = UnitLength(d.data(), d.size(), pos);
    if (length == 0 || pos + length > d.size()) return false;
    if (id != kSystemHeaderId && id != kPaddingId) {
      const size_t start = pos + 9 + d[pos + 8];
      (*payload)[id].insert((*payload)[id].end(), d.begin() + static_cast<long>(start),
                            d.begin() + static_cast<long>(pos + length));
    }
    pos += length;
  }
  return pos == d.size();
}

Bytes ReadFile(const std::string &path) {
  const std::string bytes = ReadWholeFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

// The first time-stamped packet of a volume's first pack after the stored
// header.
PacketStamps FirstStamps(const Bytes &v, size_t header) {
  size_t pos = FirstUnitOfPack(v.data(), v.size(), header);
  while (IsStartCodeAt(v.data(), v.size(), pos) && v[pos + 3] >= kFirstPacketId) {
    PacketStamps stamps = ReadPacketStamps(v.data(), v.size(), pos);
    if (stamps.kind != kNoStamps) return stamps;
    pos += UnitLength(v.data(), v.size(), pos);
  }
  return {};
}

TEST(MpegBoundary, EveryStreamSplitsUnderTheBoundaryAtTheBestPointItHas) {
  UseIsolatedRegistry();
  const Shape shapes[] = {
      {"anchors every 100 packs", 0x0201, true, 100, 2},
      {"no anchor at all", 0x0201, true, 0, 2},
      {"anchors 8 MB apart", 0x0201, true, 2000, 2},
      {"audio alone under the program code", 0x0201, false, 0, 2},
      {"audio alone under the audio code", 0x0204, false, 0, 2},
      {"packs 300 KB apart", 0x0201, true, 0, 170},
      {"one pack for everything", 0x0201, true, 0, 0},
  };
  for (const Shape &shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempDir dir;
    const std::string input = dir.File("in.mpg");
    const Bytes stream = BuildStream(shape, 30u << 20);
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(stream.data()),
                                                  static_cast<std::streamsize>(stream.size()));
    ReplayOptions options;
    options.code = shape.code;
    options.boundary = kBoundary;
    options.chunk = 65536;
    const ReplayResult result = ReplayThroughPackManager(input, dir.File("out.mpg"), options);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(0u, result.leftOver);
    EXPECT_GE(result.volumes.size(), 3u);

    std::map<int, Bytes> in, out;
    ASSERT_TRUE(CollectPayload(stream, 0, &in));
    for (size_t v = 0; v < result.volumes.size(); ++v) {
      const Bytes bytes = ReadFile(result.volumes[v]);
      EXPECT_LE(static_cast<int64_t>(bytes.size()), kBoundary) << "volume " << v + 1;
      ASSERT_TRUE(CollectPayload(bytes, 0, &out)) << "volume " << v + 1;
      if (v == 0 || shape.packetsPerPack == 0) continue;
      // The best split point the stream has starts every later volume.
      const PacketStamps first = FirstStamps(bytes, result.headerSize);
      if (!shape.video) {
        EXPECT_EQ(kPtsAlone, first.kind) << "volume " << v + 1;
      } else if (shape.anchorEvery == 100) {
        EXPECT_EQ(kPtsWithDts, first.kind) << "volume " << v + 1;
        EXPECT_NE(first.pts, first.dts) << "volume " << v + 1;
      }
    }
    EXPECT_TRUE(in == out) << "payload over the volumes differs from the input's";
  }
}

// A multiplexer that writes packs of many pictures (GStreamer's): a pack
// header every `packBytes`, and between them MPEG-2 video packets of one
// picture each (split at 60000 bytes), a GOP of 12 pictures of `gopBytes`
// whose I-picture opens with a sequence and a GOP header. Pack and GOP
// sizes differ, so the random-access points drift through the packs, most
// of them in writes that begin inside a pack. `randomAccess` gets where
// each GOP begins (and the pack it opens).
Bytes BuildManyPicturePacks(size_t total, size_t packBytes, size_t gopBytes, std::vector<size_t> *randomAccess) {
  const Bytes sequence = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
  const Bytes gop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
  const Bytes iPicture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
  const Bytes pPicture = {0, 0, 1, 0x00, 0x00, 0x50, 0xFF, 0xF8};
  const size_t iBytes = gopBytes / 4, pBytes = (gopBytes - iBytes) / 11;
  Bytes s;
  uint32_t counter = 0;
  size_t nextPack = 0;
  for (int picture = 0; s.size() < total; ++picture) {
    const bool intra = picture % 12 == 0;
    Bytes es = intra ? sequence : pPicture;
    if (intra) {
      Append(es, gop);
      Append(es, iPicture);
    }
    Bytes slice = {0, 0, 1, 0x01};
    slice.resize(intra ? iBytes : pBytes);
    FillPayload(slice, 4, &counter);
    Append(es, slice);
    const int64_t dts = 0x10000 + int64_t{picture} * 3600;
    for (size_t at = 0; at < es.size(); at += 60000) {
      // A GOP that opens a pack begins at the pack.
      if (intra && at == 0) randomAccess->push_back(s.size());
      if (s.size() >= nextPack) {
        Append(s, Mpeg2PackHeader(dts - 0x8000));
        if (s.size() == 14) Append(s, SystemHeader());
        nextPack += packBytes;
        if (intra && at == 0) randomAccess->push_back(s.size());
      }
      const size_t piece = std::min<size_t>(60000, es.size() - at);
      Bytes packet = at == 0 ? Mpeg2Packet(0xE0, 3, dts + 3600, dts, piece) : Mpeg2Packet(0xE0, 0, 0, 0, piece);
      std::copy(es.begin() + static_cast<long>(at), es.begin() + static_cast<long>(at + piece),
                packet.end() - static_cast<long>(piece));
      Append(s, packet);
    }
  }
  return s;
}

TEST(MpegBoundary, PacksOfManyPicturesEndEveryVolumeAtTheLastRandomAccessPointThatFits) {
  UseIsolatedRegistry();
  struct Case {
    const char *name;
    size_t packBytes;
    size_t gopBytes;
  };
  const Case cases[] = {
      {"packs a little closer than the GOPs", 400000, 430000},
      {"several GOPs in a pack", 1500000, 430000},
      {"several GOPs in one write", 1500000, 150000},
      {"GOPs wider than a pack", 300000, 900000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.File("in.mpg");
    std::vector<size_t> randomAccess;
    const Bytes stream = BuildManyPicturePacks(40u << 20, c.packBytes, c.gopBytes, &randomAccess);
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(stream.data()),
                                                  static_cast<std::streamsize>(stream.size()));
    ReplayOptions options;
    options.boundary = kBoundary;
    options.chunk = 65536;
    const ReplayResult result = ReplayThroughPackManager(input, dir.File("out.mpg"), options);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_GE(result.volumes.size(), 4u);
    const int64_t widestGop = static_cast<int64_t>(c.gopBytes) + 12 * 20;
    size_t inStream = 0;
    for (size_t v = 0; v < result.volumes.size(); ++v) {
      SCOPED_TRACE("volume " + std::to_string(v + 1));
      const Bytes bytes = ReadFile(result.volumes[v]);
      const int64_t size = static_cast<int64_t>(bytes.size());
      EXPECT_LE(size, kBoundary);
      if (v > 0) {
        // Behind the stored header, the stream goes on at a GOP's start.
        EXPECT_TRUE(std::binary_search(randomAccess.begin(), randomAccess.end(), inStream));
        inStream -= result.headerSize;
      }
      inStream += bytes.size();
      if (v + 1 < result.volumes.size()) {
        EXPECT_GT(size, kBoundary - widestGop - kSpacingMargin);
      }
    }
  }
}

}  // namespace
