// The transport stream splitter with several programs: every PMT at the head
// of a later volume, each program's video starting at a random access point
// of its own, and the plain cut where that point lies beyond the write.
#include <gtest/gtest.h>

#include <algorithm>

#include "media/ts_psi.h"
#include "pack/ts_split.h"
#include "ts_builder.h"

namespace {

constexpr int64_t kFarFromBoundary = 3ll << 20;  // only random access points
constexpr uint16_t kSecondPmtPid = 0x1001;
constexpr uint16_t kSecondVideoPid = 0x0200;
constexpr uint16_t kSecondAudioPid = 0x0201;

struct Packet {
  uint16_t pid;
  bool unitStart;
  uint8_t continuity;
  TsBytes bytes;
};

std::vector<Packet> PacketsOf(const TsBytes &bytes) {
  std::vector<Packet> out;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    TsPacket fields;
    EXPECT_TRUE(ReadTsPacket(bytes.data() + at, TsLayout{188, 0}, &fields)) << at;
    out.push_back({fields.pid, fields.unitStart, fields.continuity, TsBytes(bytes.begin() + at, bytes.begin() + at + 188)});
  }
  return out;
}

// The packets of one PID, in order.
TsBytes StreamOf(const TsBytes &bytes, uint16_t pid) {
  TsBytes out;
  for (const Packet &p : PacketsOf(bytes)) {
    if (p.pid == pid) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  return out;
}

// The PES of `pid` in `bytes`: each one's PTS and payload, and the
// counters of its packets.
struct PesOfPid {
  int64_t pts;
  TsBytes payload;
};
std::vector<PesOfPid> PesOf(const TsBytes &bytes, uint16_t pid, std::vector<int> *counters = nullptr) {
  std::vector<PesOfPid> out;
  for (const Packet &p : PacketsOf(bytes)) {
    if (p.pid != pid) continue;
    TsPacket fields;
    EXPECT_TRUE(ReadTsPacket(p.bytes.data(), TsLayout{188, 0}, &fields));
    if (!fields.hasPayload) continue;
    if (counters != nullptr) counters->push_back(fields.continuity);
    const uint8_t *payload = p.bytes.data() + fields.payload;
    size_t size = 188 - fields.payload;
    if (fields.unitStart) {
      PesHeader pes;
      EXPECT_TRUE(ReadPesHeader(payload, size, &pes));
      out.push_back({pes.pts, {}});
      payload += pes.headerBytes;
      size -= pes.headerBytes;
    }
    if (!out.empty()) out.back().payload.insert(out.back().payload.end(), payload, payload + size);
  }
  return out;
}

// A distinct SPS for the second program's video.
TsBytes SecondProgramIdr(bool withParameterSets, size_t sliceBytes) {
  TsBytes unit = H264Unit(true, withParameterSets, sliceBytes);
  if (withParameterSets) unit[13] = 0x1F;  // level_idc of its SPS
  return unit;
}

// PAT and both PMTs, then each program's IDR with its parameter sets and
// some audio: the programs as the splitter learns them.
void Opening(TsBuilder &ts) {
  ts.PatOf({kTestPmtPid, kSecondPmtPid});
  ts.PmtOf(kTestPmtPid, kTestVideoPid, kTestAudioPid);
  ts.PmtOf(kSecondPmtPid, kSecondVideoPid, kSecondAudioPid);
  ts.StampedPes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true, 3600);
  ts.StampedPes(kSecondVideoPid, 0xE0, SecondProgramIdr(true, 400), true, 3600);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x11));
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(150, 0x21));
}

// Scans the first `packets` packets away from the boundary, then the rest
// near it; answers the second scan's result.
bool ScanNearAfter(CTsSplitter &splitter, TsBytes &bytes, size_t packets, bool flush, uint32_t *length) {
  uint32_t first = static_cast<uint32_t>(packets * 188);
  splitter.Scan(bytes.data(), &first, false, false, kFarFromBoundary);
  EXPECT_EQ(packets * 188, first);
  *length = static_cast<uint32_t>(bytes.size() - first);
  return splitter.Scan(bytes.data() + first, length, true, flush, kFarFromBoundary);
}

TEST(TsPrograms, ThePatNamesEveryProgramButTheNetworkPid) {
  // Programs 0 (the network information PID), 1 and 2.
  const TsBytes section = {0x00, 0xB0, 0x15, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10,
                           0x00, 0x01, 0xF0, 0x00, 0x00, 0x02, 0xF0, 0x01, 0, 0, 0, 0};
  std::vector<uint16_t> pids;
  ASSERT_TRUE(ReadPatPrograms(section.data(), section.size(), &pids));
  EXPECT_EQ((std::vector<uint16_t>{0x1000, 0x1001}), pids);
  uint16_t first = 0;
  ASSERT_TRUE(ReadPatSection(section.data(), section.size(), &first));
  EXPECT_EQ(0x1000, first);
  // Not a PAT, and a PAT of the network PID alone.
  TsBytes pmt = section;
  pmt[0] = 0x02;
  EXPECT_FALSE(ReadPatPrograms(pmt.data(), pmt.size(), &pids));
  const TsBytes networkOnly = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10, 0, 0, 0, 0};
  EXPECT_FALSE(ReadPatPrograms(networkOnly.data(), networkOnly.size(), &pids));
}

// Aligned GOPs: both programs' IDRs follow one another. The head holds the
// PAT, both PMTs (copies of the latest), and one stamped parameter-set PES
// for each program's video, each running into its stream's next packet.
TEST(TsPrograms, EveryProgramsPmtAndParameterSetsAreAtTheHead) {
  TsBuilder ts;
  Opening(ts);
  const size_t cut = ts.PacketCount();
  const uint8_t firstCounter = ts.NextCounter(kTestVideoPid);
  const uint8_t secondCounter = ts.NextCounter(kSecondVideoPid);
  ts.StampedPes(kTestVideoPid, 0xE0, H264Unit(true, false, 500), true, 7200, 3600);
  ts.StampedPes(kSecondVideoPid, 0xE0, SecondProgramIdr(false, 500), true, 7300, 3700);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x12));
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(150, 0x22));
  const TsBytes original = ts.bytes;

  CTsSplitter splitter;
  uint32_t length = 0;
  ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 4, false, &length));
  EXPECT_EQ((cut - 4) * 188, length);
  EXPECT_TRUE(ts.bytes == original);  // nothing to move
  ASSERT_EQ(2u, splitter.ProgramCount());
  EXPECT_EQ(kSecondVideoPid, splitter.MapOf(1).videoPid);
  EXPECT_NE(splitter.ParameterSetsOf(0), splitter.ParameterSetsOf(1));

  const std::vector<Packet> head = PacketsOf(splitter.VolumeHeader());
  const std::vector<Packet> stream = PacketsOf(original);
  // PAT, PMT, PMT, then for each program the place of its clock (the
  // stream shows no PCR) and its parameter sets, last the place of each
  // program's audio (nothing split: null packets).
  ASSERT_EQ(9u, head.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stream[i].bytes, head[i].bytes) << i;
  EXPECT_EQ(kNullPid, head[7].pid);
  EXPECT_EQ(kNullPid, head[8].pid);
  struct Expected {
    uint16_t pid;
    uint8_t nextCounter;
    int64_t pts, dts;
    size_t program;
  } expected[] = {{kTestVideoPid, firstCounter, 7200, 3600, 0}, {kSecondVideoPid, secondCounter, 7300, 3700, 1}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(kNullPid, head[3 + 2 * i].pid) << i;
    const Packet &p = head[4 + 2 * i];
    const Expected &e = expected[i];
    EXPECT_EQ(e.pid, p.pid) << i;
    EXPECT_TRUE(p.unitStart) << i;
    EXPECT_EQ((e.nextCounter + 15) & 0x0F, p.continuity) << i;
    TsPacket fields;
    ASSERT_TRUE(ReadTsPacket(p.bytes.data(), TsLayout{188, 0}, &fields));
    PesHeader pes;
    ASSERT_TRUE(ReadPesHeader(p.bytes.data() + fields.payload, 188 - fields.payload, &pes)) << i;
    EXPECT_EQ(e.pts, pes.pts) << i;
    EXPECT_EQ(e.dts, pes.dts) << i;
    const std::vector<uint8_t> &sets = splitter.ParameterSetsOf(e.program);
    EXPECT_TRUE(std::equal(sets.begin(), sets.end(), p.bytes.begin() + fields.payload + pes.headerBytes)) << i;
  }
}

// GOPs that do not align: the second program's IDR comes after the cut at
// the first program's. Its packets before that IDR, and its audio up to the
// first PES that starts after it, end the volume before the cut; every
// stream keeps its own order.
TEST(TsPrograms, AnotherProgramsPacketsBeforeItsRandomAccessPointEndTheVolumeBefore) {
  TsBuilder ts;
  Opening(ts);
  TsBytes audio = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1};
  audio.resize(184, 0x23);
  ts.Packet(kSecondAudioPid, true, audio);  // a PES the cut falls inside
  const size_t cut = ts.PacketCount();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true);         // 2 packets
  ts.Pes(kSecondVideoPid, 0xE0, H264Unit(false, false, 300));            // P: 2 packets
  ts.Packet(kSecondAudioPid, false, TsBytes(100, 0x24));                 // the open PES ends
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x13));                       // stays
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x25));                     // before the IDR: moves
  ts.Pes(kSecondVideoPid, 0xE0, SecondProgramIdr(false, 300), true);     // the IDR: 2 packets
  ts.Packet(kSecondAudioPid, false, TsBytes(100, 0x26));                 // still that PES: moves
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x27));                     // starts behind the IDR
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100));
  const TsBytes original = ts.bytes;

  CTsSplitter splitter;
  uint32_t length = 0;
  ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 4, false, &length));
  // P (2) + audio end (1) + audio PES (1) + its continuation (1) moved.
  constexpr size_t kMoved = 5;
  EXPECT_EQ((cut - 4 + kMoved) * 188, length);
  const std::vector<Packet> after = PacketsOf(ts.bytes);
  ASSERT_EQ(PacketsOf(original).size(), after.size());
  for (size_t i = cut; i < cut + kMoved; ++i) {
    EXPECT_TRUE(after[i].pid == kSecondVideoPid || after[i].pid == kSecondAudioPid) << i;
  }
  // Behind the cut: the first program's IDR, then the second's comes before
  // any other packet of its program.
  EXPECT_EQ(kTestVideoPid, after[cut + kMoved].pid);
  EXPECT_TRUE(after[cut + kMoved].unitStart);
  for (size_t i = cut + kMoved; i < after.size(); ++i) {
    if (after[i].pid != kSecondVideoPid && after[i].pid != kSecondAudioPid) continue;
    EXPECT_EQ(kSecondVideoPid, after[i].pid) << i;
    EXPECT_TRUE(after[i].unitStart) << i;
    break;
  }
  for (uint16_t pid : {kTestVideoPid, kTestAudioPid, kSecondVideoPid, kSecondAudioPid}) {
    EXPECT_EQ(StreamOf(original, pid), StreamOf(ts.bytes, pid)) << pid;
  }
  // The second program's parameter-set PES runs into its IDR's counter.
  const std::vector<Packet> head = PacketsOf(splitter.VolumeHeader());
  ASSERT_EQ(9u, head.size());
  EXPECT_EQ(kSecondVideoPid, head[6].pid);
  size_t idr = cut + kMoved;
  while (after[idr].pid != kSecondVideoPid) ++idr;
  EXPECT_EQ((after[idr].continuity + 15) & 0x0F, head[6].continuity);
}

// The second program's next IDR lies beyond the write. Before the staging
// ring lets the bytes go, the write takes nothing, so that more come behind
// the cut; once they are let go, the cut is the plain one for that program,
// and the trace says so.
TEST(TsPrograms, ARandomAccessPointBeyondTheWriteKeepsThePlainCutAndIsTraced) {
  for (bool flush : {false, true}) {
    TsBuilder ts;
    Opening(ts);
    const size_t cut = ts.PacketCount();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true);
    ts.Pes(kSecondVideoPid, 0xE0, H264Unit(false, false, 300));
    ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x25));
    ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x13));
    const TsBytes original = ts.bytes;

    CTsSplitter splitter;
    SplitterTrace trace;
    splitter.ReportTo(&trace);
    uint32_t first = static_cast<uint32_t>(cut * 188);
    splitter.Scan(ts.bytes.data(), &first, false, false, kFarFromBoundary);
    ASSERT_EQ(cut * 188, first);
    uint32_t length = static_cast<uint32_t>(ts.bytes.size() - first);
    const bool split = splitter.Scan(ts.bytes.data() + first, &length, true, flush, kFarFromBoundary);
    EXPECT_EQ(flush, split);
    EXPECT_EQ(0u, length) << flush;  // the cut is the write's first byte
    EXPECT_TRUE(ts.bytes == original) << flush;
    EXPECT_EQ(flush ? 1u : 0u, trace.lines.size()) << flush;
  }
}

// The second program's IDR lies beyond the write, but whole pictures of it
// lie behind the cut: the write takes them (with its audio before the last
// picture's start) in front of the cut without splitting, so the ring has
// room for more; the next write shows the IDR and splits there.
TEST(TsPrograms, AnotherProgramsWholePicturesBeforeAnUnseenPointGoWithTheVolumeWhileItWaits) {
  TsBuilder ts;
  Opening(ts);
  const size_t cut = ts.PacketCount();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true);      // the cut: 2 packets
  ts.Pes(kSecondVideoPid, 0xE0, H264Unit(false, false, 300));         // whole P: 2 packets, moves
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x25));                  // before the last start: moves
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x13));                    // stays
  const size_t lastStart = ts.PacketCount();
  ts.Pes(kSecondVideoPid, 0xE0, H264Unit(false, false, 300));         // its end unseen: stays
  const size_t firstWrite = ts.PacketCount();
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x26));
  ts.Pes(kSecondVideoPid, 0xE0, SecondProgramIdr(false, 300), true);  // in the next write
  ts.Pes(kSecondAudioPid, 0xC0, TsBytes(100, 0x27));
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100));
  const TsBytes original = ts.bytes;

  CTsSplitter splitter;
  SplitterTrace trace;
  splitter.ReportTo(&trace);
  uint32_t length = static_cast<uint32_t>(cut * 188);
  splitter.Scan(ts.bytes.data(), &length, false, false, kFarFromBoundary);
  ASSERT_EQ(cut * 188, length);
  uint8_t *rest = ts.bytes.data() + cut * 188;
  length = static_cast<uint32_t>((firstWrite - cut) * 188);
  EXPECT_FALSE(splitter.Scan(rest, &length, true, false, kFarFromBoundary));
  constexpr size_t kMoved = 3;
  ASSERT_EQ(kMoved * 188, length);
  std::vector<Packet> moved = PacketsOf(TsBytes(rest, rest + length));
  EXPECT_EQ(kSecondVideoPid, moved[0].pid);
  EXPECT_EQ(kSecondVideoPid, moved[1].pid);
  EXPECT_EQ(kSecondAudioPid, moved[2].pid);
  EXPECT_TRUE(trace.lines.empty());

  // The next write begins at the cut again and reaches the IDR.
  uint8_t *next = rest + length;
  uint32_t nextLength = static_cast<uint32_t>(ts.bytes.data() + ts.bytes.size() - next);
  ASSERT_TRUE(splitter.Scan(next, &nextLength, true, false, kFarFromBoundary));
  const size_t volumeEnd = (next - ts.bytes.data()) + nextLength;
  const std::vector<Packet> after = PacketsOf(ts.bytes);
  // Behind the cut: the first program's IDR, and the second program's next
  // packet is its IDR; every stream's bytes as they were.
  const size_t behind = volumeEnd / 188;
  EXPECT_EQ(kTestVideoPid, after[behind].pid);
  EXPECT_TRUE(after[behind].unitStart);
  for (size_t i = behind; i < after.size(); ++i) {
    if (after[i].pid != kSecondVideoPid && after[i].pid != kSecondAudioPid) continue;
    EXPECT_EQ(kSecondVideoPid, after[i].pid) << i;
    EXPECT_TRUE(after[i].unitStart) << i;
    break;
  }
  // The picture whose end the first write did not show, and the audio
  // before the IDR, went in front too.
  EXPECT_EQ(cut + kMoved + (firstWrite - lastStart) + 1, behind);
  for (uint16_t pid : {kTestVideoPid, kTestAudioPid, kSecondVideoPid, kSecondAudioPid}) {
    EXPECT_EQ(StreamOf(original, pid), StreamOf(ts.bytes, pid)) << pid;
  }
  EXPECT_TRUE(trace.lines.empty());
}

// GOPs that do not align, and audio that lags the video in the stream:
// behind the second program's IDR come a PES of its audio whose frames all
// play before that IDR's picture, then one that begins before it. The first
// goes in front of the cut whole; the second, where frames of it play
// before the picture, is split at the first that plays there, its second
// part in the head's place for that stream (as the first program's audio
// against its own picture). Where it begins at the picture it stays whole.
TEST(TsPrograms, AnotherProgramsAudioBeginsWithinAFrameOfItsOwnPicture) {
  constexpr int64_t kFirstPicture = 90000;
  constexpr int64_t kSecondPicture = 91800;
  constexpr int64_t kTicks = kTestMp2FrameTicks;
  constexpr size_t kBytes = kTestMp2FrameBytes;
  struct Case {
    const char *what;
    int64_t lead;  // of the straddling PES's start before the picture
    size_t early;  // its frames that end the volume before
  } cases[] = {
      {"five frames early", 5 * kTicks + 100, 5},
      {"within a frame", 100, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TsBuilder ts;
    Opening(ts);
    const size_t cut = ts.PacketCount();
    ts.StampedPes(kTestVideoPid, 0xE0, H264Unit(true, false, 300), true, kFirstPicture);
    ts.StampedPes(kSecondVideoPid, 0xE0, H264Unit(false, false, 300), false, kSecondPicture - 3600);
    ts.StampedPes(kSecondVideoPid, 0xE0, SecondProgramIdr(false, 300), true, kSecondPicture);
    ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x13));
    const int64_t start = kSecondPicture - c.lead;
    ts.Pes(kSecondAudioPid, 0xC0, Mp2Frames(2), false, start - 2 * kTicks);
    ts.Pes(kSecondAudioPid, 0xC0, Mp2Frames(8), false, start);
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100), false, kFirstPicture + 3600);
    ts.Pes(kSecondAudioPid, 0xC0, Mp2Frames(1), false, start + 8 * kTicks);
    const TsBytes original = ts.bytes;
    std::vector<int> counters;
    const std::vector<PesOfPid> was = PesOf(original, kSecondAudioPid, &counters);
    ASSERT_EQ(4u, was.size());

    CTsSplitter splitter;
    uint32_t length = 0;
    ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, cut, false, &length));
    const size_t end = cut * 188 + length;
    const TsBytes before(ts.bytes.begin(), ts.bytes.begin() + end);
    const TsBytes &head = splitter.VolumeHeader();
    TsBytes next = head;
    next.insert(next.end(), ts.bytes.begin() + end, ts.bytes.end());

    // The volume before ends with the early PES whole, then the early
    // frames of the straddling one.
    std::vector<int> oneCounters;
    const std::vector<PesOfPid> one = PesOf(before, kSecondAudioPid, &oneCounters);
    ASSERT_EQ(c.early != 0 ? 3u : 2u, one.size());
    EXPECT_EQ(was[1].pts, one[1].pts);
    EXPECT_EQ(was[1].payload, one[1].payload);
    if (c.early != 0) {
      EXPECT_EQ(start, one[2].pts);
      EXPECT_EQ(TsBytes(was[2].payload.begin(), was[2].payload.begin() + c.early * kBytes), one[2].payload);
    }
    // The next volume's audio of that program begins within a frame of its
    // picture, stamped where it plays; every frame's bytes once.
    std::vector<int> nextCounters;
    const std::vector<PesOfPid> two = PesOf(next, kSecondAudioPid, &nextCounters);
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ(start + static_cast<int64_t>(c.early) * kTicks, two[0].pts);
    EXPECT_EQ(TsBytes(was[2].payload.begin() + c.early * kBytes, was[2].payload.end()), two[0].payload);
    EXPECT_EQ(was[3].payload, two[1].payload);
    for (size_t i = 1; i < nextCounters.size(); ++i) EXPECT_EQ((nextCounters[i - 1] + 1) & 0x0F, nextCounters[i]) << i;
    EXPECT_EQ(counters.size() + (c.early != 0 ? 1 : 0), oneCounters.size() + nextCounters.size());
    // The head keeps its size: the place of each program's audio last.
    const std::vector<Packet> slots = PacketsOf(head);
    ASSERT_EQ(9u, slots.size());
    EXPECT_EQ(kNullPid, slots[7].pid);
    EXPECT_EQ(c.early != 0 ? kSecondAudioPid : kNullPid, slots[8].pid);
    // The second program's video begins at its IDR (its 2 packets behind
    // the cut, the P-picture before it in front); the other streams as
    // they were.
    const std::vector<Packet> video = PacketsOf(StreamOf(TsBytes(ts.bytes.begin() + end, ts.bytes.end()), kSecondVideoPid));
    ASSERT_EQ(2u, video.size());
    EXPECT_TRUE(video[0].unitStart);
    for (uint16_t pid : {kTestVideoPid, kTestAudioPid, kSecondVideoPid}) {
      EXPECT_EQ(StreamOf(original, pid), StreamOf(ts.bytes, pid)) << pid;
    }
  }
}

}  // namespace
