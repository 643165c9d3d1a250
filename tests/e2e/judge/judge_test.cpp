// The judge's payload walks on small sets: a faithful split passes whatever
// the writer adds or rewrites around the payload; a doubled, lost or cut
// unit, a volume over the boundary and a TS volume of broken packets fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/judge/set_verdict.h"
#include "tests/pack/ps_builder.h"
#include "tests/testing/temp_dir.h"

namespace {

Bytes Payload(size_t length, uint8_t seed) {
  Bytes b(length);
  for (size_t i = 0; i < length; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

std::string Text(const Bytes &b) { return std::string(b.begin(), b.end()); }

class Judge : public ::testing::Test {
 protected:
  // Writes the input and the volumes (rec.EXT, rec.-vol-02.EXT, ...) and
  // judges them.
  SetVerdict Run(Container container, const Bytes &input, const std::vector<Bytes> &volumes,
                 uint64_t boundary = 1 << 20, const std::string &ext = "bin") {
    WriteWholeFile(dir.File("input"), Text(input));
    for (size_t i = 0; i < volumes.size(); ++i) {
      std::string name = i == 0 ? "rec." + ext : "rec.-vol-0" + std::to_string(i + 1) + "." + ext;
      WriteWholeFile(dir.File(name), Text(volumes[i]));
    }
    std::vector<std::string> files = ListVolumeFiles(dir.File("rec." + ext));
    EXPECT_EQ(files.size(), volumes.size());
    SetVerdict verdict;
    std::string error;
    EXPECT_TRUE(JudgeSet(container, dir.File("input"), files, boundary, verdict, error)) << error;
    return verdict;
  }
  TempDir dir;
};

// MPEG program stream: packs of one video and one audio packet each, and a
// DVD AC-3 packet in private stream 1.
struct ProgramStream {
  static size_t VideoBytes(int i) { return 300 + static_cast<size_t>(i % 61); }
  std::vector<Bytes> packs;
  std::vector<size_t> subHeaderAt;  // where each pack's AC-3 sub-stream header stands
  explicit ProgramStream(int count) {
    for (int i = 0; i < count; ++i) {
      Bytes pack = Mpeg2PackHeader(i * 3600);
      Bytes video = Mpeg2Packet(0xE0, 2, 9000 + i * 3600, 0, 0);
      Append(video, Payload(VideoBytes(i), static_cast<uint8_t>(i)));
      video[4] = static_cast<uint8_t>((video.size() - 6) >> 8);
      video[5] = static_cast<uint8_t>(video.size() - 6);
      Append(pack, video);
      Bytes audio = Mpeg1Packet(0xC0, 2, 9000 + i * 2160, 0, 0);
      Append(audio, Payload(100, static_cast<uint8_t>(0x40 + i)));
      audio[4] = static_cast<uint8_t>((audio.size() - 6) >> 8);
      audio[5] = static_cast<uint8_t>(audio.size() - 6);
      Append(pack, audio);
      Bytes ac3 = Mpeg2Packet(0xBD, 0, 0, 0, 0);
      Bytes sub = {0x80, 0x01, 0x00, static_cast<uint8_t>(i)};  // frames, pointer: rewritten at cuts
      subHeaderAt.push_back(pack.size() + ac3.size());
      Append(ac3, sub);
      Append(ac3, Payload(64, static_cast<uint8_t>(0x90 + i)));
      ac3[4] = static_cast<uint8_t>((ac3.size() - 6) >> 8);
      ac3[5] = static_cast<uint8_t>(ac3.size() - 6);
      Append(pack, ac3);
      packs.push_back(pack);
    }
  }
  Bytes Join(int from, int to) const {
    Bytes b;
    for (int i = from; i < to; ++i) Append(b, packs[static_cast<size_t>(i)]);
    return b;
  }
};

}  // namespace

TEST_F(Judge, ProgramStreamCases) {
  ProgramStream ps(6);
  Bytes input = ps.Join(0, 6);
  Append(input, Bytes{0, 0, 1, 0xB9});
  // What a writer puts at a later volume's head: a pack with the system
  // header, a stream map, padding and navigation data.
  Bytes head = Mpeg2PackHeader(0);
  Append(head, SystemHeader());
  Append(head, Bytes{0, 0, 1, 0xBC, 0, 2, 0xE0, 0xFF});
  Append(head, PaddingPacket(20));
  Append(head, NavigationPack(0, 0, 0, 0));
  auto with = [](Bytes a, const Bytes &b) {
    Append(a, b);
    return a;
  };
  Bytes restamped = ps.Join(3, 6);
  restamped[14 + 9 + 3] ^= 0x10;  // the video PTS of the volume's first pack
  Bytes cutPacket = ps.Join(0, 3);
  cutPacket.resize(cutPacket.size() - 10);
  // A cut moved a DVD audio frame: the sub-stream header counts frames and
  // points at the first one anew.
  Bytes subRewritten = ps.Join(3, 6);
  subRewritten[ps.subHeaderAt[3] + 1] = 2;
  subRewritten[ps.subHeaderAt[3] + 3] = 0x33;

  // The parameter sets a writer inserts, in a video packet without stamps,
  // ended by an access unit delimiter; a picture behind the delimiter is
  // payload.
  auto setsPacket = [](const Bytes &units) {
    Bytes p = Mpeg2Packet(0xE0, 0, 0, 0, 0);
    Append(p, units);
    p[4] = static_cast<uint8_t>((p.size() - 6) >> 8);
    p[5] = static_cast<uint8_t>(p.size() - 6);
    return p;
  };
  const Bytes sps = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps = {0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  const Bytes aud = {0, 0, 1, 0x09, 0xF0}, idr = {0, 0, 1, 0x65, 0x88, 0x11};
  Bytes setsHead = Mpeg2PackHeader(0);
  Append(setsHead, setsPacket(with(with(sps, pps), aud)));
  Bytes pictureHead = Mpeg2PackHeader(0);
  Append(pictureHead, setsPacket(with(with(sps, aud), idr)));

  struct Case {
    const char *what;
    std::vector<Bytes> volumes;
    bool passes;
  } cases[] = {
      {"split at a pack", {ps.Join(0, 3), with(ps.Join(3, 6), {0, 0, 1, 0xB9})}, true},
      {"parameter sets and a delimiter at the head", {ps.Join(0, 3), with(with(setsHead, ps.Join(3, 6)), {0, 0, 1, 0xB9})},
       true},
      {"a picture behind the delimiter", {ps.Join(0, 3), with(with(pictureHead, ps.Join(3, 6)), {0, 0, 1, 0xB9})},
       false},
      {"stored headers at the head", {ps.Join(0, 3), with(with(head, ps.Join(3, 6)), {0, 0, 1, 0xB9})}, true},
      {"time stamps rewritten", {ps.Join(0, 3), restamped}, true},
      {"sub-stream header rewritten", {ps.Join(0, 3), subRewritten}, true},
      {"a pack doubled", {ps.Join(0, 3), ps.Join(2, 6)}, false},
      {"a pack lost", {ps.Join(0, 3), ps.Join(4, 6)}, false},
      {"two packs swapped", {ps.Join(0, 3), with(ps.Join(4, 5), with(ps.Join(3, 4), ps.Join(5, 6)))}, false},
      {"a volume ends inside a packet", {cutPacket, ps.Join(3, 6)}, false},
  };
  for (const Case &c : cases) {
    SetVerdict v = Run(Container::kProgramStream, input, c.volumes);
    EXPECT_EQ(v.Passes(), c.passes) << c.what << "\n" << FormatVerdict(v);
    EXPECT_EQ(v.input.size(), 3u) << c.what;  // 0xc0, 0xe0, 0xbd.0x80
  }
  SetVerdict cut = Run(Container::kProgramStream, input, {cutPacket, ps.Join(3, 6)});
  EXPECT_EQ(cut.volumes[0].facts.truncatedUnits, 1u);
  // The cut packet is the last AC-3 one; the other streams are whole.
  std::string text = FormatVerdict(cut);
  EXPECT_NE(text.find("stream=0xbd.0x80 payload_equal=0"), std::string::npos) << text;
  EXPECT_NE(text.find("stream=0xe0 payload_equal=1"), std::string::npos) << text;
}

// Files larger than the walk's 4 MiB reading window: units that straddle a
// window's end are read whole.
TEST_F(Judge, SetsLargerThanTheReadingWindow) {
  ProgramStream ps(12000);  // about 7 MiB
  Bytes input = ps.Join(0, 12000);
  ASSERT_GT(input.size(), size_t{6} << 20);
  SetVerdict whole = Run(Container::kProgramStream, input, {ps.Join(0, 9000), ps.Join(9000, 12000)}, 64 << 20);
  EXPECT_TRUE(whole.Passes()) << FormatVerdict(whole);
  EXPECT_EQ(whole.input["0xe0"].units, 12000u);
  EXPECT_EQ(whole.volumes[0].facts.junkBytes, 0u);
  Bytes doubled = ps.Join(0, 7000);
  Append(doubled, ps.Join(6999, 9000));
  SetVerdict twice = Run(Container::kProgramStream, input, {doubled, ps.Join(9000, 12000)}, 64 << 20);
  EXPECT_FALSE(twice.PayloadEqual());
  EXPECT_EQ(twice.output["0xe0"].units, 12001u);
  // The report says where the video parts from the input: within the
  // checkpoint holding the doubled packet's payload, in the first volume.
  uint64_t doubledAt = 0;
  for (int i = 0; i < 7000; ++i) doubledAt += ProgramStream::VideoBytes(i);
  uint64_t partsAt = twice.input["0xe0"].FirstDifference(twice.output["0xe0"]);
  EXPECT_LE(partsAt, doubledAt);
  EXPECT_GT(partsAt + kCheckpointBytes, doubledAt);
  std::string text = FormatVerdict(twice);
  EXPECT_NE(text.find("equal_up_to=" + std::to_string(partsAt) + " parts_in_volume=1"), std::string::npos) << text;
}

TEST_F(Judge, VolumesOverTheBoundaryAreCounted) {
  ProgramStream ps(4);
  Bytes input = ps.Join(0, 4);
  Bytes first = ps.Join(0, 2), second = ps.Join(2, 4);
  SetVerdict v = Run(Container::kProgramStream, input, {first, second}, first.size() - 1);
  EXPECT_EQ(v.OverBoundary(), second.size() > first.size() - 1 ? 2 : 1);
  EXPECT_TRUE(v.volumes[0].overBoundary);
  EXPECT_TRUE(v.PayloadEqual());
  EXPECT_FALSE(v.Passes());
  std::string text = FormatVerdict(v);
  EXPECT_NE(text.find("volume=1 size=" + std::to_string(first.size()) + " over_boundary=1"), std::string::npos)
      << text;
  EXPECT_NE(text.find("verdict=fail"), std::string::npos);
}

namespace {

// A transport packet of `pid`; `start` marks a unit start.
Bytes TsPacket(uint16_t pid, bool start, const Bytes &payload, uint8_t counter, size_t prefix = 0) {
  Bytes b(prefix, 0x11);
  Bytes p = {0x47, static_cast<uint8_t>((start ? 0x40 : 0) | pid >> 8), static_cast<uint8_t>(pid), 0};
  size_t room = 184;
  if (payload.size() < room) {
    // Stuffing in an adaptation field fills the packet.
    size_t field = room - payload.size();
    p[3] = static_cast<uint8_t>(0x30 | (counter & 15));
    p.push_back(static_cast<uint8_t>(field - 1));
    if (field > 1) {
      p.push_back(0);
      p.insert(p.end(), field - 2, 0xFF);
    }
  } else {
    p[3] = static_cast<uint8_t>(0x10 | (counter & 15));
  }
  p.insert(p.end(), payload.begin(), payload.begin() + static_cast<long>(payload.size() < room ? payload.size() : room));
  Append(b, p);
  return b;
}

// A transport stream: PAT, then PES packets of two PIDs in 184-byte pieces.
std::vector<Bytes> TransportPackets(size_t prefix) {
  std::vector<Bytes> packets;
  Bytes pat = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00, 1, 2, 3, 4};
  packets.push_back(TsPacket(0, true, pat, 0, prefix));
  uint8_t counters[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    uint16_t pid = i % 2 == 0 ? 0x100 : 0x101;
    Bytes pes = Mpeg2Packet(pid == 0x100 ? 0xE0 : 0xC0, 2, 9000 + i * 3600, 0, 0);
    pes[4] = pes[5] = 0;  // unbounded, as video in TS
    Append(pes, Payload(400, static_cast<uint8_t>(i)));
    for (size_t at = 0; at < pes.size(); at += 184) {
      Bytes piece(pes.begin() + static_cast<long>(at), pes.begin() + static_cast<long>(std::min(pes.size(), at + 184)));
      packets.push_back(TsPacket(pid, at == 0, piece, counters[pid - 0x100]++, prefix));
    }
    if (i == 2) packets.push_back(TsPacket(0x1FFF, false, Payload(184, 0), 0, prefix));
  }
  return packets;
}

Bytes JoinPackets(const std::vector<Bytes> &packets, size_t from, size_t to) {
  Bytes b;
  for (size_t i = from; i < to; ++i) Append(b, packets[i]);
  return b;
}

}  // namespace

TEST_F(Judge, TransportStreamCases) {
  for (size_t prefix : {size_t{0}, size_t{4}}) {
    Container container = prefix == 0 ? Container::kTransport188 : Container::kTransport192;
    std::vector<Bytes> packets = TransportPackets(prefix);
    size_t n = packets.size(), cut = n / 2;
    Bytes input = JoinPackets(packets, 0, n);
    Bytes withPat = packets[0];
    Append(withPat, JoinPackets(packets, cut, n));
    Bytes partial = JoinPackets(packets, 0, cut);
    partial.resize(partial.size() - 20);
    Bytes rest = JoinPackets(packets, cut, n);
    Bytes lost = JoinPackets(packets, cut, cut + 1);
    Append(lost, JoinPackets(packets, cut + 2, n));
    Bytes restPartial(packets[cut - 1].end() - 20, packets[cut - 1].end());
    Append(restPartial, rest);
    struct Case {
      const char *what;
      std::vector<Bytes> volumes;
      bool payload;
      bool whole;
    } cases[] = {
        // A PES goes on over the cut.
        {"split at a packet", {JoinPackets(packets, 0, cut), rest}, true, true},
        {"tables repeated at the head", {JoinPackets(packets, 0, cut), withPat}, true, true},
        {"a packet doubled", {JoinPackets(packets, 0, cut), JoinPackets(packets, cut - 1, n)}, false, true},
        {"a packet lost", {JoinPackets(packets, 0, cut), lost}, false, true},
        // The packet cut in two belongs to neither volume.
        {"a cut inside a packet", {partial, restPartial}, false, false},
    };
    for (const Case &c : cases) {
      SetVerdict v = Run(container, input, c.volumes);
      EXPECT_EQ(v.PayloadEqual(), c.payload) << c.what << " " << prefix << "\n" << FormatVerdict(v);
      EXPECT_EQ(v.WholePackets(), c.whole) << c.what << " " << prefix;
      EXPECT_EQ(v.Passes(), c.payload && c.whole) << c.what;
      EXPECT_EQ(v.input.size(), 2u) << c.what;  // the two PES PIDs, not the PAT nor the null PID
    }
  }
}

// A later volume's head as the writer makes it: PAT, then one PES of
// parameter sets for each program's video, stamped or not. It is no part of
// the payload; a PES in the same place that carries a picture is.
TEST_F(Judge, TheWritersParameterSetPesAtTheHeadIsNotPayload) {
  std::vector<Bytes> packets = TransportPackets(0);
  const size_t n = packets.size(), cut = n / 2;
  const Bytes input = JoinPackets(packets, 0, n);
  auto setsPes = [](uint8_t flags, const Bytes &nals) {
    Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, flags, 0x0A};
    const Bytes stamps = {0x31, 0x00, 0x05, 0xBF, 0x21, 0x11, 0x00, 0x05, 0xA3, 0x11};
    Append(pes, stamps);
    if (flags == 0x80) std::fill(pes.end() - 5, pes.end(), 0xFF);
    if (flags == 0x00) std::fill(pes.end() - 10, pes.end(), 0xFF);
    Append(pes, nals);
    pes[5] = static_cast<uint8_t>(pes.size() - 6);
    return pes;
  };
  const Bytes sets = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
  Bytes picture = sets;
  Append(picture, Bytes{0, 0, 0, 1, 0x65, 0x88, 0x80});
  struct Case {
    const char *what;
    std::vector<Bytes> pes;  // on PIDs 0x100, 0x102, ...
    bool payload;
  } cases[] = {
      {"PTS and DTS", {setsPes(0xC0, sets)}, true},
      {"PTS alone, then no stamps on a second program", {setsPes(0x80, sets), setsPes(0x00, sets)}, true},
      {"a picture in the head", {setsPes(0xC0, picture)}, false},
  };
  for (const Case &c : cases) {
    Bytes later = packets[0];
    for (size_t i = 0; i < c.pes.size(); ++i) {
      Append(later, TsPacket(static_cast<uint16_t>(0x100 + 2 * i), true, c.pes[i], 15));
    }
    Append(later, JoinPackets(packets, cut, n));
    SetVerdict v = Run(Container::kTransport188, input, {JoinPackets(packets, 0, cut), later});
    EXPECT_EQ(c.payload, v.PayloadEqual()) << c.what << "\n" << FormatVerdict(v);
  }
}

namespace {

Bytes Chunk(const char *id, const Bytes &data) {
  Bytes b(id, id + 4);
  uint32_t size = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
  Append(b, data);
  if (size & 1) b.push_back(0);
  return b;
}

Bytes List(const char *kind, const char *type, const Bytes &content) {
  Bytes data(type, type + 4);
  Append(data, content);
  return Chunk(kind, data);
}

// An AVI file of the frames [from, to): header list, JUNK, movi with video
// and audio chunks (odd sizes, a record list, a standard index), idx1.
Bytes AviFile(int from, int to) {
  Bytes movi;
  for (int i = from; i < to; ++i) {
    Bytes frame = Chunk("00dc", Payload(101 + static_cast<size_t>(i), static_cast<uint8_t>(i)));
    if (i % 3 == 0) {
      Append(movi, List("LIST", "rec ", frame));
    } else {
      Append(movi, frame);
    }
    Append(movi, Chunk("01wb", Payload(40, static_cast<uint8_t>(0x80 + i))));
  }
  Append(movi, Chunk("ix00", Payload(32, 0)));
  Bytes body = List("LIST", "hdrl", Chunk("avih", Payload(56, 1)));
  Append(body, Chunk("JUNK", Bytes(30, 0)));
  Append(body, List("LIST", "movi", movi));
  Append(body, Chunk("idx1", Payload(16 * static_cast<size_t>(to - from), 7)));
  return List("RIFF", "AVI ", body);
}

}  // namespace

TEST_F(Judge, AviCases) {
  Bytes input = AviFile(0, 8);
  Bytes doubled = AviFile(3, 8);
  Bytes truncated = AviFile(0, 4);
  truncated.resize(truncated.size() - 30);  // into idx1: no payload lost
  Bytes intoChunk = AviFile(0, 4);
  intoChunk.resize(intoChunk.size() - 16 * 4 - 8 - 8 - 32 - 10);  // into the last audio chunk
  struct Case {
    const char *what;
    std::vector<Bytes> volumes;
    bool passes;
  } cases[] = {
      {"every volume its own file", {AviFile(0, 4), AviFile(4, 8)}, true},
      {"a frame doubled", {AviFile(0, 4), doubled}, false},
      {"a frame lost", {AviFile(0, 4), AviFile(5, 8)}, false},
      {"a volume cut in its index", {truncated, AviFile(4, 8)}, true},
      {"a volume cut in a chunk", {intoChunk, AviFile(4, 8)}, false},
  };
  for (const Case &c : cases) {
    SetVerdict v = Run(Container::kAvi, input, c.volumes, 1 << 20, "avi");
    EXPECT_EQ(v.Passes(), c.passes) << c.what << "\n" << FormatVerdict(v);
    ASSERT_EQ(v.input.size(), 2u) << c.what;
    EXPECT_EQ(v.input["00"].units, 8u);
  }
}

TEST_F(Judge, TheSetIsFoundByTheWritersNames) {
  for (const char *name : {"a.mpg", "a.-vol-02.mpg", "a.-vol-03.mpg", "a.-vol-05.mpg", "b", "b.-vol-02"}) {
    WriteWholeFile(dir.File(name), "x");
  }
  EXPECT_EQ(ListVolumeFiles(dir.File("a.mpg")),
            (std::vector<std::string>{dir.File("a.mpg"), dir.File("a.-vol-02.mpg"), dir.File("a.-vol-03.mpg")}));
  EXPECT_EQ(ListVolumeFiles(dir.File("b")), (std::vector<std::string>{dir.File("b"), dir.File("b.-vol-02")}));
  EXPECT_TRUE(ListVolumeFiles(dir.File("c.mpg")).empty());
}
