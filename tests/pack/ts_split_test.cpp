// The transport stream splitter: packet layouts, PAT and PMT, cuts at random
// access points and the fallbacks, the stored head of later volumes, and
// PES packets kept whole at a cut.
#include <gtest/gtest.h>

#include "pack/ts_split.h"
#include "media/ts_unit_head.h"
#include "ts_builder.h"

namespace {

constexpr int64_t kFarFromBoundary = 3ll << 20;  // only random access points

struct Fields {
  uint16_t pid;
  bool unitStart;
  uint8_t continuity;
};

std::vector<Fields> PacketsOf(const TsBytes &bytes, uint32_t packetBytes) {
  TsLayout layout{packetBytes, packetBytes - kTsPacketBytes};
  std::vector<Fields> out;
  for (size_t at = 0; at + packetBytes <= bytes.size(); at += packetBytes) {
    TsPacket packet;
    EXPECT_TRUE(ReadTsPacket(bytes.data() + at, layout, &packet)) << at;
    out.push_back({packet.pid, packet.unitStart, packet.continuity});
  }
  return out;
}

// Scans the first `packets` packets away from the boundary, then the rest
// near it; answers the second scan's result and its length in `*length`.
bool ScanNearAfter(CTsSplitter &splitter, TsBytes &bytes, uint32_t packetBytes, size_t packets, int64_t room,
                   uint32_t *length) {
  uint32_t first = static_cast<uint32_t>(packets * packetBytes);
  splitter.Scan(bytes.data(), &first, false, false, room);
  EXPECT_EQ(packets * packetBytes, first);
  *length = static_cast<uint32_t>(bytes.size() - first);
  return splitter.Scan(bytes.data() + first, length, true, false, room);
}

// PAT, PMT, an IDR with its parameter sets, audio, a P-picture whose first
// packet claims random access, audio, and an IDR without parameter sets.
// Returns the packet index of the second IDR's first packet.
size_t BuildStream(TsBuilder &ts) {
  ts.Pat();
  ts.Pmt();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x11));
  ts.Pat();
  ts.Pmt();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 300), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x22));
  const size_t idr = ts.PacketCount();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 500), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x33));
  return idr;
}

TEST(TsLayout, SyncBytesGiveThePacketSizeAndTheFirstPacket) {
  struct Case {
    uint32_t packetBytes;
    size_t junk;
  } cases[] = {{188, 0}, {188, 5}, {192, 0}, {192, 100}};
  for (const Case &c : cases) {
    TsBuilder ts(c.packetBytes);
    BuildStream(ts);
    TsBytes bytes(c.junk, 0x00);
    bytes.insert(bytes.end(), ts.bytes.begin(), ts.bytes.end());
    TsLayoutMatch match = FindTsLayout(bytes.data(), bytes.size(), 4);
    EXPECT_EQ(c.packetBytes, match.layout.packetBytes) << c.packetBytes << " " << c.junk;
    EXPECT_EQ(c.packetBytes - 188, match.layout.syncOffset);
    EXPECT_EQ(c.junk, match.firstPacket);
  }
  // Bytes with a sync value here and there, never a packet size apart.
  TsBytes noise(2000, 0x00);
  uint32_t seed = 1;
  for (uint8_t &b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16) == kTsSync ? 0 : static_cast<uint8_t>(seed >> 16);
  }
  for (size_t i = 0; i < noise.size(); i += 150) noise[i] = kTsSync;
  EXPECT_EQ(0u, FindTsLayout(noise.data(), noise.size(), 4).layout.packetBytes);
}

TEST(TsSplit, LearnsTheProgramFromPatAndPmt) {
  TsBuilder ts;
  BuildStream(ts);
  CTsSplitter splitter;
  uint32_t length = static_cast<uint32_t>(ts.bytes.size());
  EXPECT_FALSE(splitter.Scan(ts.bytes.data(), &length, false, false, kFarFromBoundary));
  EXPECT_EQ(ts.bytes.size(), length);
  EXPECT_EQ(kTestPmtPid, splitter.PmtPid());
  EXPECT_EQ(kTestVideoPid, splitter.Map().videoPid);
  EXPECT_EQ(VideoCodec::kH264, splitter.Map().videoCodec);
  EXPECT_EQ(std::vector<uint16_t>{kTestAudioPid}, splitter.Map().otherPids);
  // The first IDR's SPS and PPS, kept for later volumes.
  EXPECT_EQ(3u + 9 + 3 + 4, splitter.ParameterSets().size());
  EXPECT_EQ(0x67, splitter.ParameterSets()[3]);
  // Nothing near the boundary: no cut, no head stored.
  EXPECT_TRUE(splitter.VolumeHeader().empty());
}

TEST(TsSplit, StreamTypesNameTheVideoCodec) {
  struct Case {
    uint8_t type;
    VideoCodec codec;
  } cases[] = {{0x01, VideoCodec::kMpegVideo}, {0x02, VideoCodec::kMpegVideo}, {0x1B, VideoCodec::kH264},
               {0x24, VideoCodec::kHevc},      {0x0F, VideoCodec::kUnknown},      {0x81, VideoCodec::kUnknown}};
  for (const Case &c : cases) EXPECT_EQ(c.codec, VideoCodecOfStreamType(c.type)) << int(c.type);
}

// A stream whose multiplexer writes a PCR only now and then: a later
// volume's head carries the latest PCR in a packet of the PCR PID without
// payload (its counter that of the PID's next packet less one, as a packet
// without payload does not move it), so that a reader knows the clock
// before the first stamped PES; the head keeps its size.
TEST(TsSplit, TheHeadCarriesTheLatestPcrBeforeTheFirstStampedPes) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  ts.PcrPacket(kTestVideoPid, 90000);
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x11));
  ts.PcrPacket(kTestVideoPid, 93600);
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 300), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x22));
  const size_t idr = ts.PacketCount();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, false, 500), true);
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x33));
  CTsSplitter splitter;
  uint32_t length = 0;
  ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 188, 5, kFarFromBoundary, &length));
  EXPECT_EQ((idr - 5) * 188, length);

  const TsBytes &head = splitter.VolumeHeader();
  ASSERT_EQ(5u * 188, head.size());
  TsPacket clock;
  ASSERT_TRUE(ReadTsPacket(head.data() + 2 * 188, TsLayout{188, 0}, &clock));
  EXPECT_EQ(kTestVideoPid, clock.pid);
  EXPECT_FALSE(clock.hasPayload);
  ASSERT_TRUE(clock.hasPcr);
  EXPECT_EQ(93600, clock.pcrBase);
  TsPacket sets;
  ASSERT_TRUE(ReadTsPacket(head.data() + 3 * 188, TsLayout{188, 0}, &sets));
  EXPECT_EQ(kTestVideoPid, sets.pid);
  EXPECT_EQ((sets.continuity + 15) & 0x0F, clock.continuity);
}

// Near the boundary, with room for random access points only: the cut is at
// the second IDR, not at the P-picture that claims random access; the next
// volume starts with the latest PAT and PMT, copied with their counters, the
// place of the program's clock (a null packet: the stream shows no PCR), and
// a PES of the parameter sets whose counter runs into the IDR's.
TEST(TsSplit, CutsAtTheFirstPacketOfARandomAccessPointForBothPacketSizes) {
  for (uint32_t packetBytes : {kTsPacketBytes, kM2tsPacketBytes}) {
    TsBuilder ts(packetBytes);
    const size_t idr = BuildStream(ts);
    const uint8_t idrCounter = PacketsOf(ts.bytes, packetBytes)[idr].continuity;
    CTsSplitter splitter;
    uint32_t length = 0;
    ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, packetBytes, 5, kFarFromBoundary, &length)) << packetBytes;
    EXPECT_EQ((idr - 5) * packetBytes, length);

    const TsBytes &head = splitter.VolumeHeader();
    ASSERT_EQ(5u * packetBytes, head.size());
    // Exact copies of the second PAT and the PMT behind it.
    std::vector<Fields> stream = PacketsOf(ts.bytes, packetBytes);
    size_t patIndex = 1;
    while (stream[patIndex].pid != kPatPid) ++patIndex;
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + packetBytes, ts.bytes.begin() + patIndex * packetBytes));
    EXPECT_TRUE(std::equal(head.begin() + packetBytes, head.begin() + 2 * packetBytes,
                           ts.bytes.begin() + (patIndex + 1) * packetBytes));
    std::vector<Fields> fields = PacketsOf(head, packetBytes);
    EXPECT_EQ(kNullPid, fields[2].pid);
    EXPECT_EQ(kTestVideoPid, fields[3].pid);
    EXPECT_TRUE(fields[3].unitStart);
    EXPECT_EQ((idrCounter + 15) & 0x0F, fields[3].continuity);
    // The audio stream's place (no PES of it to split here).
    EXPECT_EQ(kNullPid, fields[4].pid);
    // The PES carries the parameter sets and the IDR's PTS (its only stamp).
    const size_t at = 3 * packetBytes + (packetBytes - 188);
    const uint8_t *pes = head.data() + at + 4 + 1 + head[at + 4];
    EXPECT_EQ(0x01, pes[2]);
    EXPECT_EQ(0x80, pes[7] & 0xC0);
    EXPECT_EQ(10, pes[8]);
    EXPECT_EQ(0x67, pes[9 + 10 + 3]);
  }
}

// The head's parameter-set PES opens the unit at the cut with its stamps,
// so that a demultiplexer starting the stream's clock there takes it; where
// the unit brings its own sets, null packets stand in. The head has one
// size in every case.
TEST(TsSplit, TheHeadsParameterSetPesCarriesTheStampsOfTheUnitItOpens) {
  struct Case {
    const char *what;
    int64_t pts, dts;
    bool unitHasSets;
  } cases[] = {
      {"PTS and DTS", 0x1ABCDEF01ll, 0x1ABCDE000ll, false},  // 33 bits
      {"PTS alone", 900900, -1, false},
      {"no stamps", -1, -1, false},
      {"the unit's own sets", 900900, 897300, true},
  };
  size_t headSize = 0;
  for (const Case &c : cases) {
    TsBuilder ts;
    ts.Pat();
    ts.Pmt();
    ts.StampedPes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true, 0);
    ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x11));
    const size_t idr = ts.PacketCount();
    const uint8_t idrCounter = ts.NextCounter(kTestVideoPid);
    ts.StampedPes(kTestVideoPid, 0xE1, H264Unit(true, c.unitHasSets, 500), true, c.pts, c.dts);
    ts.Pes(kTestAudioPid, 0xC0, TsBytes(150, 0x33));
    CTsSplitter splitter;
    uint32_t length = 0;
    ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 188, 5, kFarFromBoundary, &length)) << c.what;
    EXPECT_EQ((idr - 5) * 188, length) << c.what;

    const TsBytes &head = splitter.VolumeHeader();
    if (headSize == 0) headSize = head.size();
    EXPECT_EQ(headSize, head.size()) << c.what;
    ASSERT_EQ(5u * 188, head.size()) << c.what;
    TsPacket fields;
    ASSERT_TRUE(ReadTsPacket(head.data() + 3 * 188, TsLayout{188, 0}, &fields));
    if (c.unitHasSets) {
      EXPECT_EQ(kNullPid, fields.pid) << c.what;
      continue;
    }
    EXPECT_EQ(kTestVideoPid, fields.pid) << c.what;
    EXPECT_EQ((idrCounter + 15) & 0x0F, fields.continuity) << c.what;
    const uint8_t *pes = head.data() + 3 * 188 + fields.payload;
    PesHeader read;
    ASSERT_TRUE(ReadPesHeader(pes, 188 - fields.payload, &read)) << c.what;
    EXPECT_EQ(0xE1, read.streamId) << c.what;  // the unit's own stream id
    EXPECT_EQ(c.pts >= 0, read.hasPts) << c.what;
    EXPECT_EQ(c.dts >= 0, read.hasDts) << c.what;
    if (read.hasPts) {
      EXPECT_EQ(c.pts, read.pts) << c.what;
    }
    if (read.hasDts) {
      EXPECT_EQ(c.dts, read.dts) << c.what;
    }
    // Room for both stamps whatever the unit has, then the sets.
    EXPECT_EQ(19u, read.headerBytes) << c.what;
    EXPECT_EQ(0x67, pes[read.headerBytes + 3]) << c.what;
    const size_t pesLength = (static_cast<size_t>(pes[4]) << 8) | pes[5];
    EXPECT_EQ(19u + splitter.ParameterSets().size(), 6 + pesLength) << c.what;
  }
}

TEST(TsSplit, NoCutWhereTheRandomAccessIndicatorIsTheOnlySign) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true);
  for (int i = 0; i < 4; ++i) ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 300), true);
  CTsSplitter splitter;
  uint32_t length = 0;  // from the IDR's second packet on
  EXPECT_FALSE(ScanNearAfter(splitter, ts.bytes, 188, 4, kFarFromBoundary, &length));
  EXPECT_EQ(ts.bytes.size() - 4 * 188, length);
}

// As the room shrinks the cut may be any video PES start, then any packet
// boundary.
TEST(TsSplit, FallsBackToAVideoPesStartAndThenToAnyPacket) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true);
  const size_t tail = ts.PacketCount();
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x11));
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 300));
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x11));
  struct Case {
    int64_t room;
    bool split;
    size_t cutPacket;  // from `tail`
  } cases[] = {
      {kFarFromBoundary, false, 0},
      {kTsPesStartRoom - 1, true, 1},  // the P-picture's PES
      {kTsAnyPacketRoom - 1, true, 0},  // the first packet of the write
  };
  for (const Case &c : cases) {
    CTsSplitter splitter;
    uint32_t length = static_cast<uint32_t>(tail * 188);
    splitter.Scan(ts.bytes.data(), &length, false, false, c.room);
    ASSERT_EQ(tail * 188, length);
    TsBytes rest(ts.bytes.begin() + tail * 188, ts.bytes.end());
    length = static_cast<uint32_t>(rest.size());
    EXPECT_EQ(c.split, splitter.Scan(rest.data(), &length, true, false, c.room)) << c.room;
    EXPECT_EQ(c.split ? c.cutPacket * 188 : rest.size(), length) << c.room;
  }
}

// Radio: a program of audio alone is cut at the first packet of a PES.
TEST(TsSplit, AProgramWithoutVideoIsCutAtAPesStart) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt(0x03);  // MPEG audio where the video would be: no video at all
  for (int i = 0; i < 3; ++i) ts.Pes(kTestAudioPid, 0xC0, TsBytes(300, 0x11));  // two packets each
  const size_t next = ts.PacketCount();
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(300, 0x22));
  CTsSplitter splitter;
  uint32_t length = 0;
  // From the third PES's second packet on: the cut is at the fourth PES.
  ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 188, next - 1, kFarFromBoundary, &length));
  EXPECT_EQ(188u, length);
  EXPECT_EQ(VideoCodec::kUnknown, splitter.Map().videoCodec);
}

// An audio PES begun before the cut keeps its packets in the earlier
// volume; the packets of one stream keep their order.
TEST(TsSplit, AudioPacketsOfAPesBegunBeforeTheCutStayBeforeIt) {
  TsBuilder ts;
  ts.Pat();
  ts.Pmt();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true);
  TsBytes audio = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 0x05, 0x21, 0, 1, 0, 1};
  audio.resize(184, 0x44);
  ts.Packet(kTestAudioPid, true, audio);          // audio PES 1 starts
  const size_t cut = ts.PacketCount();
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 100), true);  // one packet
  ts.Packet(kTestAudioPid, false, TsBytes(184, 0x45));  // audio PES 1 goes on
  ts.Packet(kTestAudioPid, false, TsBytes(100, 0x46));
  ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100));
  ts.Pes(kTestAudioPid, 0xC0, TsBytes(100, 0x47));  // audio PES 2
  const TsBytes original = ts.bytes;

  CTsSplitter splitter;
  uint32_t length = 0;
  ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 188, cut, kFarFromBoundary, &length));
  EXPECT_EQ(2u * 188, length);
  std::vector<Fields> before = PacketsOf(original, 188);
  std::vector<Fields> after = PacketsOf(ts.bytes, 188);
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(kTestAudioPid, after[cut].pid);
  EXPECT_EQ(kTestAudioPid, after[cut + 1].pid);
  EXPECT_EQ(kTestVideoPid, after[cut + 2].pid);
  EXPECT_TRUE(after[cut + 2].unitStart);
  // Per stream, the same packets in the same order.
  for (uint16_t pid : {kTestVideoPid, kTestAudioPid}) {
    TsBytes was, is;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i].pid == pid) was.insert(was.end(), original.begin() + i * 188, original.begin() + (i + 1) * 188);
      if (after[i].pid == pid) is.insert(is.end(), ts.bytes.begin() + i * 188, ts.bytes.begin() + (i + 1) * 188);
    }
    EXPECT_EQ(was, is) << pid;
  }
  // PAT, PMT, the clock's place and the parameter sets, though the IDR
  // repeats them: every head has the same size.
  EXPECT_EQ(5u * 188, splitter.VolumeHeader().size());
}

// Behind a cut at a picture shown at V, an audio PES whose first frame
// plays more than one frame (24 ms of MP2 at 48 kHz) before V goes in front
// of the cut as well; the next one, within a frame of V, stays behind it.
TEST(TsSplit, AudioThatPlaysBeforeThePictureGoesInFrontOfTheCut) {
  constexpr int64_t kPicture = 90000;
  constexpr int64_t kFrame = 2160;
  TsBytes frame(576, 0x55);
  frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xA4, frame[3] = 0x00;
  for (bool early : {true, false}) {
    SCOPED_TRACE(early ? "three frames early" : "within a frame");
    TsBuilder ts;
    ts.Pat();
    ts.Pmt();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 400), true, kPicture - 3600);
    ts.Pes(kTestAudioPid, 0xC0, frame, false, kPicture - 12 * kFrame);
    const size_t cut = ts.PacketCount();
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(true, true, 100), true, kPicture);
    const size_t audio = ts.PacketCount();
    ts.Pes(kTestAudioPid, 0xC0, frame, false, early ? kPicture - 3 * kFrame : kPicture - kFrame + 1);
    const size_t audioPackets = ts.PacketCount() - audio;
    ts.Pes(kTestAudioPid, 0xC0, frame, false, kPicture + kFrame);
    ts.Pes(kTestVideoPid, 0xE0, H264Unit(false, false, 100), false, kPicture + 3600);

    CTsSplitter splitter;
    uint32_t length = 0;
    ASSERT_TRUE(ScanNearAfter(splitter, ts.bytes, 188, cut, kFarFromBoundary, &length));
    const std::vector<Fields> after = PacketsOf(ts.bytes, 188);
    EXPECT_EQ((early ? audioPackets : 0) * 188, length);
    const size_t picture = cut + length / 188;
    EXPECT_EQ(kTestVideoPid, after[picture].pid);
    EXPECT_TRUE(after[picture].unitStart);
    for (size_t i = cut; i < picture; ++i) EXPECT_EQ(kTestAudioPid, after[i].pid) << i;
  }
}

// A write ends inside a packet. Away from the boundary the packet's first
// bytes go out with the write and the packet is followed once its rest has
// come (here the second PAT, which the later volume head copies); near the
// boundary a cut waits for the packet's end.
TEST(TsSplit, APacketCutByTheWriteEndIsFollowedOnceWhole) {
  TsBuilder ts;
  BuildStream(ts);
  std::vector<Fields> stream = PacketsOf(ts.bytes, 188);
  size_t pat = 1;
  while (stream[pat].pid != kPatPid) ++pat;
  const TsBytes original = ts.bytes;
  CTsSplitter splitter;
  uint32_t length = static_cast<uint32_t>(pat * 188 + 94);
  EXPECT_FALSE(splitter.Scan(ts.bytes.data(), &length, false, false, kFarFromBoundary));
  EXPECT_EQ(pat * 188 + 94, length);
  length = static_cast<uint32_t>(ts.bytes.size() - pat * 188 - 94);
  ASSERT_TRUE(splitter.Scan(ts.bytes.data() + pat * 188 + 94, &length, true, false, kFarFromBoundary));
  const TsBytes &head = splitter.VolumeHeader();
  ASSERT_GE(head.size(), 188u);
  EXPECT_TRUE(std::equal(head.begin(), head.begin() + 188, original.begin() + pat * 188));

  // With no room left the cut is the first packet boundary: where that
  // packet ends.
  CTsSplitter full;
  length = static_cast<uint32_t>(pat * 188 + 94);
  full.Scan(ts.bytes.data(), &length, false, false, kFarFromBoundary);
  length = static_cast<uint32_t>(ts.bytes.size() - pat * 188 - 94);
  EXPECT_TRUE(full.Scan(ts.bytes.data() + pat * 188 + 94, &length, true, false, 0));
  EXPECT_EQ(94u, length);
  // Near the boundary without a cut, a packet cut by the write's end waits
  // (here the second IDR's first packet).
  TsBuilder again;
  const size_t idr = BuildStream(again);
  CTsSplitter nearSplitter;
  length = static_cast<uint32_t>(pat * 188);
  nearSplitter.Scan(again.bytes.data(), &length, false, false, kFarFromBoundary);
  length = static_cast<uint32_t>((idr - pat) * 188 + 94);
  EXPECT_FALSE(nearSplitter.Scan(again.bytes.data() + pat * 188, &length, true, false, kFarFromBoundary));
  EXPECT_EQ((idr - pat) * 188, length);
}

TEST(TsSplit, BytesWithoutPacketsThatWouldCrossTheBoundaryAreCutBySize) {
  // Well over the room: a stretch of zeros or noise between good packets.
  constexpr size_t kJunk = (7ll << 20) / 2;
  struct Case {
    uint32_t packetBytes;
    bool noise;
    bool packetsBefore;  // an audio PES in the write ahead of the stretch
    int64_t room;
    bool split;
  } cases[] = {
      {188, false, false, kFarFromBoundary, true}, {188, true, true, kFarFromBoundary, true},
      {192, false, true, kFarFromBoundary, true},  {192, true, false, kFarFromBoundary, true},
      {188, true, true, 8ll << 20, false},         {192, false, false, 8ll << 20, false},
  };
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.packetBytes) + (c.noise ? " noise" : " zeros") +
                             (c.packetsBefore ? " after packets" : "") + " room " + std::to_string(c.room);
    TsBuilder ts(c.packetBytes);
    BuildStream(ts);
    const size_t learned = ts.bytes.size();
    if (c.packetsBefore) ts.Pes(kTestAudioPid, 0xC0, TsBytes(400, 0x44));
    const size_t junkAt = ts.bytes.size();
    const TsBytes junk = c.noise ? NoiseBytes(kJunk, kTsSync) : TsBytes(kJunk, 0x00);
    ts.bytes.insert(ts.bytes.end(), junk.begin(), junk.end());
    ts.Pat();
    ts.Pmt();
    const TsBytes original = ts.bytes;

    CTsSplitter splitter;
    SplitterTrace trace;
    splitter.ReportTo(&trace);
    uint32_t length = static_cast<uint32_t>(learned);
    EXPECT_FALSE(splitter.Scan(ts.bytes.data(), &length, false, false, kFarFromBoundary)) << what;
    length = static_cast<uint32_t>(ts.bytes.size() - learned);
    EXPECT_EQ(c.split, splitter.Scan(ts.bytes.data() + learned, &length, true, false, c.room)) << what;
    EXPECT_TRUE(ts.bytes == original) << what;
    // The packets before the stretch go out. Crossing, the volume ends
    // there; inside the room the stretch waits for the next write.
    EXPECT_EQ(junkAt - learned, length) << what;
    EXPECT_EQ(c.split ? 1u : 0u, trace.lines.size()) << what;
    if (c.split) {
      // The next volume still opens with the program's tables.
      const std::vector<Fields> head = PacketsOf(splitter.VolumeHeader(), c.packetBytes);
      ASSERT_GE(head.size(), 2u) << what;
      EXPECT_EQ(kPatPid, head[0].pid) << what;
      EXPECT_EQ(kTestPmtPid, head[1].pid) << what;
    }
  }
}

TEST(TsUnitHead, RandomAccessByCodec) {
  const TsBytes mpegI = {0, 0, 1, 0xB3, 1, 2, 3, 4, 0, 0, 1, 0xB8, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF};
  const TsBytes mpegP = {0, 0, 1, 0x00, 0x00, 0x17, 0xFF};
  const TsBytes mpegNoSequence = {0, 0, 1, 0xB8, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF};
  const TsBytes hevcCra = {0, 0, 0, 1, 0x40, 0x01, 0xAA, 0, 0, 1, 0x42, 0x01, 0xBB, 0, 0, 1, 0x44, 0x01, 0xCC,
                           0, 0, 1, 0x2A, 0x01, 0xAF};
  const TsBytes hevcTrail = {0, 0, 1, 0x02, 0x01, 0xD0};
  struct Case {
    VideoCodec codec;
    TsBytes bytes;
    bool decided, randomAccess, parameterSets;
  } cases[] = {
      {VideoCodec::kMpegVideo, mpegI, true, true, true},
      {VideoCodec::kMpegVideo, mpegP, true, false, false},
      {VideoCodec::kMpegVideo, mpegNoSequence, true, false, false},
      {VideoCodec::kH264, H264Unit(true, true, 10), true, true, true},
      {VideoCodec::kH264, H264Unit(true, false, 10), true, true, false},
      {VideoCodec::kH264, H264Unit(false, true, 10), true, false, true},
      {VideoCodec::kH264, TsBytes{0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67}, false, false, false},
      {VideoCodec::kHevc, hevcCra, true, true, true},
      {VideoCodec::kHevc, hevcTrail, true, false, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    UnitHead head = ReadUnitHead(c.codec, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(c.decided, head.decided) << i;
    EXPECT_EQ(c.randomAccess, head.randomAccess) << i;
    EXPECT_EQ(c.parameterSets, head.parameterSets) << i;
  }
}

}  // namespace
