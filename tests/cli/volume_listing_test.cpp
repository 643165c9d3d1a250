/*
 * Writes small hand-built MPEG, Matroska, AVI, transport stream and MP4 volumes into the fixture's
 * directory and checks what the listing makes of them. ListVolumes finds the set from a volume's
 * name and fills one VolumeEntry per volume; FormatVolumeList turns the entries into text, so a
 * test can check the fields first and then a piece of the printed line. The repair test hands the
 * listed entries on to RepairMkvSet and reads the changed file back byte by byte. File names carry
 * meaning here: later volumes have -vol-02, -vol-03 and so on before the extension.
 */
#include "cli/volume_listing.h"

#include "cli/mkv_repair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/mpeg_clock.h"
#include "tests/host/host_fixtures.h"
#include "tests/media/iso_builder.h"
#include "tests/pack/mkv_builder.h"
#include "tests/pack/ts_builder.h"
#include "tests/cli/volume_listing_fixture.h"
#include "tests/testing/temp_dir.h"

namespace {

// The first time is the smallest, not that of the first block in the file: the block at 2000 ms
// comes first, but track 2's block at 2000 - 5 = 1995 ms gives 1.995. The last is the BlockGroup's
// 3000 + 480 = 3480 ms.
TEST_F(CliVolumeListing, MatroskaVolumesShowTheirBlockTimesClustersAndCues) {
  // Two Clusters (one of unknown size, ended by the Cues), a BlockGroup,
  // timestamps in ms; a second volume without Cues.
  const MkvBytes clusters =
      Join({Cluster(2000, Join({SimpleBlock(1, 0, true, 50), SimpleBlock(2, -5, true, 10)})),
            UnknownSizeHead(kMkvClusterId), Uint(kMkvTimestampId, 3000), BlockGroup(1, 480, true, 40)});
  // Two CuePoints with bodies of zeros, so the expected count of 2 rests on the elements and not
  // on what they point to.
  const MkvBytes cues = Element(kMkvCuesId, Join({Element(0xBB, MkvBytes(4, 0)), Element(0xBB, MkvBytes(4, 0))}));
  WriteWholeFile(dir.File("rec.mkv"), AsString(Join({TestOpening(), clusters, cues})));
  WriteWholeFile(dir.File("rec.-vol-02.mkv"), AsString(Join({TestOpening(), Cluster(4000, SimpleBlock(1, 0, true, 9))})));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(dir.File("rec.mkv"), volumes), S_OK);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].kind, VolumeEntry::Kind::kMkv);
  EXPECT_EQ(volumes[0].clusters, 2u);
  EXPECT_TRUE(volumes[0].hasCues);
  EXPECT_EQ(volumes[0].cuePoints, 2u);
  EXPECT_DOUBLE_EQ(volumes[0].firstTime, 1.995);
  EXPECT_DOUBLE_EQ(volumes[0].lastTime, 3.48);
  EXPECT_FALSE(volumes[1].hasCues);
  const std::string text = FormatVolumeList(volumes);
  EXPECT_NE(text.find("time 1.995000-3.480000  clusters 2  cues 2"), std::string::npos) << text;
  EXPECT_NE(text.find("time 4.000000-4.000000  clusters 1  no Cues"), std::string::npos) << text;
}

// Cuts a volume in the middle of a block, repairs it, then walks the result element by element:
// Cues at the cut, corrected Cluster and Segment sizes, a SeekHead and a Duration. A second repair
// must change nothing.
TEST_F(CliVolumeListing, RepairEndsACutShortMatroskaVolumeWithItsLastWholeBlockAndGivesItCues) {
  // A Segment of unknown size, room for a SeekHead, two Clusters of known
  // size; the file ends inside the second one's third block.
  MkvBytes room(96);
  // The 96 bytes are one Void element between the Segment's head and Info, so the repair has space
  // to write into without moving the Tracks or the Clusters.
  WriteEbmlVoid(room.data(), room.size());
  const MkvBytes opening = Join({TestEbmlHeader(), UnknownSizeHead(kMkvSegmentId), room, TestInfo(), TestTracks()});
  const MkvBytes first = Cluster(0, Join({SimpleBlock(1, 0, true, 100), SimpleBlock(1, 40, false, 100)}));
  const MkvBytes second =
      Cluster(1000, Join({SimpleBlock(1, 0, true, 100), SimpleBlock(1, 40, false, 100), SimpleBlock(1, 80, false, 100)}));
  const MkvBytes whole = Join({opening, first, second});
  // The third block is the last thing in the file, so taking its size off the end gives the offset
  // where the second whole block stops.
  const size_t lastWhole = whole.size() - SimpleBlock(1, 80, false, 100).size();
  const std::string name = dir.File("rec.mkv");
  // Fifty bytes of the third block stay in the file. Its payload alone is 100 bytes, so it cannot
  // be whole and has to be dropped.
  WriteWholeFile(name, AsString(MkvBytes(whole.begin(), whole.begin() + static_cast<long>(lastWhole + 50))));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(name, volumes), S_OK);
  FILE *sink = std::tmpfile();
  ASSERT_EQ(RepairMkvSet(volumes, sink), 0);
  const std::string mended = ReadWholeFile(name);
  // Its data up to the last whole block, then Cues for both Clusters.
  ASSERT_GT(mended.size(), lastWhole);
  const MkvBytes bytes(mended.begin(), mended.end());
  EbmlHead head;
  // The Cues must start exactly where the last whole block ended, which shows that the 50 stray
  // bytes were replaced and not kept before them.
  ASSERT_EQ(ReadEbmlHead(bytes.data() + lastWhole, bytes.size() - lastWhole, &head), EbmlRead::kElement);
  EXPECT_EQ(head.id, static_cast<uint32_t>(kMkvCuesId));
  EXPECT_EQ(lastWhole + head.HeadBytes() + head.size, bytes.size());
  size_t points = 0;
  // Steps from head to head through the Cues body. The body reaches the end of the file, as
  // checked just before, so the file's size can serve as the loop's limit.
  for (size_t at = lastWhole + head.HeadBytes(); at < bytes.size();) {
    EbmlHead point;
    ASSERT_EQ(ReadEbmlHead(bytes.data() + at, bytes.size() - at, &point), EbmlRead::kElement);
    EXPECT_EQ(point.id, 0xBBu);  // CuePoint
    at += point.HeadBytes() + point.size;
    ++points;
  }
  EXPECT_EQ(points, 2u);
  // The cut-short Cluster's size ends with its last whole block; the
  // Segment's with the file.
  const size_t secondAt = opening.size() + first.size();
  // Twelve bytes are enough for the head of a Cluster or a Segment: an ID of four bytes and a size
  // of at most eight.
  ASSERT_EQ(ReadEbmlHead(bytes.data() + secondAt, 12, &head), EbmlRead::kElement);
  EXPECT_EQ(secondAt + head.HeadBytes() + head.size, lastWhole);
  const size_t segmentAt = TestEbmlHeader().size();
  ASSERT_EQ(ReadEbmlHead(bytes.data() + segmentAt, 12, &head), EbmlRead::kElement);
  EXPECT_EQ(segmentAt + head.HeadBytes() + head.size, bytes.size());
  // A SeekHead in the room, before Info, which grew into it with the
  // volume's own Duration: its blocks 0 to 1040, the last one 40 long.
  ASSERT_EQ(ReadEbmlHead(bytes.data() + segmentAt + 12, 12, &head), EbmlRead::kElement);
  EXPECT_EQ(head.id, static_cast<uint32_t>(kMkvSeekHeadId));
  const size_t infoEnd = opening.size() - TestTracks().size();
  // The Duration element's ID, 0x4489, and its one-byte size 0x88, which means eight bytes: a
  // double.
  const std::vector<uint8_t> durationBody = {0x44, 0x89, 0x88};
  const auto durationAt = std::search(bytes.begin(), bytes.begin() + static_cast<long>(infoEnd), durationBody.begin(),
                                      durationBody.end());
  // The search stops at infoEnd, so a match in the Tracks or in block data cannot pass for the
  // Duration.
  ASSERT_NE(durationAt, bytes.begin() + static_cast<long>(infoEnd));
  // Skips the three bytes of ID and size and reads the value as a big-endian integer. Copying its
  // bits into a double then gives the number in the host's own byte order.
  const uint64_t bits = ReadEbmlUnsigned(&*(durationAt + 3), 8);
  double duration = 0;
  std::memcpy(&duration, &bits, 8);
  EXPECT_DOUBLE_EQ(duration, 1080.0);
  // Info grew towards the front, into the room, so the Tracks must still stand at their old offset
  // with their old bytes.
  EXPECT_EQ(ReadWholeFile(name).substr(infoEnd, TestTracks().size()), AsString(TestTracks()));
  // Repairing again uses the entries listed before the first repair, and the file must still come
  // out byte for byte the same.
  ASSERT_EQ(RepairMkvSet(volumes, sink), 0);
  EXPECT_EQ(ReadWholeFile(name), mended);
  std::fclose(sink);
}

// Clocks are in ticks of 90 kHz and are checked as raw ticks here. A volume counts as part of the
// set by its name alone, so the third one, a bare pack header, is listed with an SCR and no PTS.
TEST_F(CliVolumeListing, ListsTheSetByTheWritersNamesWithClocks) {
  WriteWholeFile(dir.File("rec.mpg"), AsString(MpegVolume(90000, 135000, 126000)));
  WriteWholeFile(dir.File("rec.-vol-02.mpg"), AsString(MpegVolume(180000, 225000, -1)));
  WriteWholeFile(dir.File("rec.-vol-03.mpg"), AsString(Mpeg2PackHeader(270000)));
  // Past a gap in the numbering nothing belongs to the set.
  WriteWholeFile(dir.File("rec.-vol-05.mpg"), AsString(Mpeg2PackHeader(0)));

  // Any volume's name lists the whole set.
  for (const char *name : {"rec.mpg", "rec.-vol-02.mpg"}) {
    std::vector<VolumeEntry> volumes;
    ASSERT_EQ(ListVolumes(dir.File(name), volumes), S_OK);
    ASSERT_EQ(volumes.size(), 3u) << name;
    EXPECT_EQ(volumes[0].file, dir.File("rec.mpg"));
    EXPECT_EQ(volumes[1].file, dir.File("rec.-vol-02.mpg"));
    EXPECT_EQ(volumes[2].index, 2);
    // The size does not depend on the clock values, so a volume built with zeros serves for
    // comparison. Only a negative DTS, as in the second volume, stands for none.
    EXPECT_EQ(volumes[0].size, static_cast<int64_t>(MpegVolume(0, 0, 0).size()));
    EXPECT_EQ(volumes[0].kind, VolumeEntry::Kind::kMpeg);
    EXPECT_TRUE(volumes[0].hasScr);
    EXPECT_EQ(volumes[0].firstScr, 90000);
    EXPECT_TRUE(volumes[0].hasPts);
    EXPECT_EQ(volumes[0].firstPts, 135000);
    EXPECT_TRUE(volumes[0].hasDts);
    EXPECT_EQ(volumes[0].firstDts, 126000);
    EXPECT_EQ(volumes[1].firstScr, 180000);
    EXPECT_EQ(volumes[1].firstPts, 225000);
    EXPECT_FALSE(volumes[1].hasDts);
    EXPECT_TRUE(volumes[2].hasScr);
    EXPECT_FALSE(volumes[2].hasPts);
  }
}

// At 90000 ticks a second, 90000, 135000 and 126000 print as 1.0, 1.5 and 1.4 seconds.
TEST_F(CliVolumeListing, TheListingShowsSecondsAndATotal) {
  WriteWholeFile(dir.File("a.mpg"), AsString(MpegVolume(90000, 135000, 126000)));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(dir.File("a.mpg"), volumes), S_OK);
  std::string text = FormatVolumeList(volumes);
  EXPECT_NE(text.find("scr 1.000000  pts 1.500000  dts 1.400000"), std::string::npos) << text;
  EXPECT_NE(text.find("1 volume, " + std::to_string(volumes[0].size) + " bytes"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("  1  " + dir.File("a.mpg"), 0), 0u) << text;
}

// A name as long as the system opens is listed whole.
TEST_F(CliVolumeListing, ALongNameIsListedWhole) {
  // The entries are filled by hand and no file exists: only the formatting is under test, with
  // names far longer than a short fixed line buffer would hold.
  std::vector<VolumeEntry> volumes(2);
  volumes[0].file = "/" + std::string(4000, 'v') + ".mpg";
  volumes[0].size = 1000;
  volumes[1].index = 1;
  volumes[1].file = "/" + std::string(4000, 'v') + ".-vol-02.mpg";
  volumes[1].size = 2000;
  const std::string text = FormatVolumeList(volumes);
  // The first name has 1 + 4000 + 4 = 4005 characters and the second 1 + 4000 + 12 = 4013, so the
  // first is padded with 8 spaces to bring both sizes into one column.
  EXPECT_EQ(text.find("  1  " + volumes[0].file + std::string(8, ' ') + "           1000 bytes\n"), 0u) << text.size();
  EXPECT_NE(text.find("\n  2  " + volumes[1].file + "           2000 bytes\n"), std::string::npos) << text.size();
}

TEST_F(CliVolumeListing, AviVolumesShowTheirFrames) {
  size_t headerSize = 0;
  WriteWholeFile(dir.File("film.avi"), AsString(MakeAvi(12, 1000, headerSize)));
  WriteWholeFile(dir.File("film.-vol-02.avi"), AsString(MakeAvi(5, 1000, headerSize)));
  // 4096 zero bytes under an .avi name: the volume is still listed, marked as having no header.
  WriteWholeFile(dir.File("film.-vol-03.avi"), std::string(4096, '\0'));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(dir.File("film.avi"), volumes), S_OK);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].kind, VolumeEntry::Kind::kAvi);
  EXPECT_TRUE(volumes[0].hasAviHeader);
  EXPECT_EQ(volumes[0].totalFrames, 12u);
  ASSERT_EQ(volumes[0].streams.size(), 1u);
  EXPECT_EQ(volumes[0].streams[0].type, "vids");
  EXPECT_EQ(volumes[0].streams[0].handler, "MJPG");
  EXPECT_EQ(volumes[0].streams[0].frames, 12u);
  EXPECT_EQ(volumes[1].totalFrames, 5u);
  EXPECT_EQ(volumes[1].streams[0].frames, 5u);
  EXPECT_FALSE(volumes[2].hasAviHeader);
  std::string text = FormatVolumeList(volumes);
  EXPECT_NE(text.find("frames 12  [0] vids/MJPG 12"), std::string::npos) << text;
  EXPECT_NE(text.find("no AVI header"), std::string::npos) << text;
  // The sizes stand in one column although "film.avi" is the shortest name.
  std::vector<size_t> columns;
  for (size_t at = text.find(" bytes"); at != std::string::npos; at = text.find(" bytes", at + 1)) {
    // A column is the distance from the start of its line to " bytes". On the first line there is
    // no newline to find, so the line starts at 0.
    columns.push_back(at - (text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1));
  }
  ASSERT_EQ(columns.size(), 4u) << text;  // three volumes and the total
  EXPECT_EQ(columns[0], columns[1]) << text;
  EXPECT_EQ(columns[1], columns[2]) << text;
}

// A volume that holds only what opens a volume (a pack and its system
// header, a transport stream's tables, an AVI header area) or nothing at
// all says so; one with a single packet, PES or chunk of data does not.
TEST_F(CliVolumeListing, AVolumeWithoutDataIsFlagged) {
  Bytes systemHeader = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF,
                        0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
  Bytes mpegHead = Mpeg2PackHeader(90000);
  Append(mpegHead, systemHeader);
  Bytes mpegData = mpegHead;
  Append(mpegData, Mpeg2VideoPacket(135000, -1, 100));
  // Four packets at least, as the listing needs to know a transport stream.
  TsBuilder tables(188);
  TsBuilder tsData(188);
  // Two rounds of PAT and PMT make the four packets in each builder; tsData then gets a video
  // packet on top.
  for (int i = 0; i < 2; ++i) {
    tables.Pat();
    tables.Pmt();
    tsData.Pat();
    tsData.Pmt();
  }
  Bytes pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0};
  // 184 bytes fill one transport packet of 188 after its four-byte header.
  pes.resize(184, 0x00);
  tsData.Packet(kTestVideoPid, true, pes);
  size_t headerSize = 0;
  const Bytes avi = MakeAvi(5, 1000, headerSize);
  const Bytes aviHead(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(headerSize));
  // Eight bytes past the header area hold no more than a chunk's ID and size, and that is already
  // enough to count as data.
  const Bytes aviOneChunk(avi.begin(), avi.begin() + static_cast<std::ptrdiff_t>(headerSize + 8));
  struct Case {
    const char *ext;
    Bytes first;
    Bytes second;
    bool secondHasData;
  } cases[] = {
      {"mpg", mpegData, mpegHead, false},
      {"mpg", mpegData, mpegData, true},
      {"mpg", mpegData, Bytes(), false},
      {"ts", tsData.bytes, tables.bytes, false},
      {"ts", tsData.bytes, tsData.bytes, true},
      {"avi", avi, aviHead, false},
      {"avi", avi, aviOneChunk, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.secondHasData ? " with data" : " without data"));
    // Cases with the same extension write over the same two files. Different extensions keep the
    // sets apart, since each listing follows the extension of the name it is given.
    const std::string first = dir.File(std::string("set.") + c.ext);
    WriteWholeFile(first, AsString(c.first));
    WriteWholeFile(dir.File(std::string("set.-vol-02.") + c.ext), AsString(c.second));
    std::vector<VolumeEntry> volumes;
    ASSERT_EQ(ListVolumes(first, volumes), S_OK);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[0].hasData);
    EXPECT_EQ(volumes[1].hasData, c.secondHasData);
    const std::string text = FormatVolumeList(volumes);
    // The first newline ends the first volume's line, so the text splits into that line, which
    // must not say "no data", and the second volume's line, which says it just when the case
    // expects it.
    const size_t second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(0, second).find("no data"), std::string::npos) << text;
    EXPECT_EQ(text.substr(second, text.find('\n', second) - second).find("  no data") != std::string::npos,
              !c.secondHasData)
        << text;
  }
}

// 0x80070002 is the HRESULT form of the Win32 error for a file that is not found. The vector must
// stay empty too.
TEST_F(CliVolumeListing, AMissingFirstVolumeIsFileNotFound) {
  std::vector<VolumeEntry> volumes;
  EXPECT_EQ(static_cast<uint32_t>(ListVolumes(dir.File("none.mpg"), volumes)), 0x80070002u);
  EXPECT_TRUE(volumes.empty());
}

}  // namespace

namespace {

// A transport stream volume: PAT, PMT, a PCR packet of `pcr`, and a video
// PES with `pts` and `dts`, in packets of `packetBytes`.
Bytes TsVolume(uint32_t packetBytes, int64_t pcr, int64_t pts, int64_t dts) {
  TsBuilder ts(packetBytes);
  ts.Pat();
  ts.Pmt();
  Bytes clock(packetBytes, 0xFF);
  // With 192-byte packets the transport packet proper is the last 188 bytes, after a four-byte
  // prefix. With 188 the offset is 0.
  uint8_t *p = clock.data() + packetBytes - 188;
  const uint8_t header[] = {0x47, 0x01, 0x00, 0x20, 0xB7, 0x10};
  std::copy(header, header + 6, p);
  // The 33-bit clock is spread over four whole bytes and the top bit of a fifth. For 180000 the
  // bytes are 0, 1, 0x5F and 0x90, and the low bit is 0: 131072 + 95 * 512 + 144 * 2 = 180000. The
  // extension that follows is zero, so the time is a whole number of 90 kHz ticks.
  p[6] = static_cast<uint8_t>(pcr >> 25);
  p[7] = static_cast<uint8_t>(pcr >> 17);
  p[8] = static_cast<uint8_t>(pcr >> 9);
  p[9] = static_cast<uint8_t>(pcr >> 1);
  p[10] = static_cast<uint8_t>(((pcr & 1) << 7) | 0x7E);
  p[11] = 0;
  ts.bytes.insert(ts.bytes.end(), clock.begin(), clock.end());
  Bytes pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Nine fixed header bytes come first, then two time stamps of five bytes each, the PTS at 9 and
  // the DTS at 14. They are the ten bytes that the header's length byte announces.
  WriteTimeStamp(pes.data() + 9, kPtsWithDtsPrefix, pts);
  WriteTimeStamp(pes.data() + 14, kDtsPrefix, dts);
  pes.resize(184, 0x00);
  ts.Packet(kTestVideoPid, true, pes);
  return ts.bytes;
}

// Both packet sizes must give the same times. In 90 kHz ticks 180000, 198000 and 189000 are 2.0,
// 2.2 and 2.1 seconds, and 903000 is 10.033333.
TEST_F(CliVolumeListing, TransportStreamVolumesShowTheirFirstPcrAndPts) {
  for (uint32_t packetBytes : {188u, 192u}) {
    WriteWholeFile(dir.File("cam.m2ts"), AsString(TsVolume(packetBytes, 180000, 198000, 189000)));
    WriteWholeFile(dir.File("cam.-vol-02.m2ts"), AsString(TsVolume(packetBytes, 900000, 909000, 903000)));
    std::vector<VolumeEntry> volumes;
    ASSERT_EQ(ListVolumes(dir.File("cam.m2ts"), volumes), S_OK);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].kind, VolumeEntry::Kind::kTs) << packetBytes;
    EXPECT_EQ(volumes[1].firstPcr, 900000);
    std::string text = FormatVolumeList(volumes);
    EXPECT_NE(text.find("pcr 2.000000  pts 2.200000  dts 2.100000"), std::string::npos) << text;
    EXPECT_NE(text.find("pcr 10.000000  pts 10.100000  dts 10.033333"), std::string::npos) << text;
  }
}

// Each volume's fragments, and its video track's first and last decode
// times (tfdt, then the samples' durations; the trex gives 512 ticks of
// 12800 a sample).
TEST_F(CliVolumeListing, Mp4VolumesShowTheirFragmentsAndDecodeTimes) {
  auto volume = [](int first, int count) {
    IsoBytes bytes = InitSegment();
    for (int i = first; i < first + count; ++i) {
      FragmentSpec spec;
      spec.sequence = static_cast<uint32_t>(i + 1);
      // Fragments start 2048 ticks apart, which is four samples of 512, so the decode times run on
      // without a gap from fragment to fragment and from one volume to the next.
      spec.decodeTime = static_cast<uint64_t>(i) * 2048;
      spec.flagsIn = FlagsIn::kTrexDefault;
      bytes = Join({bytes, Fragment(spec)});
    }
    return std::string(bytes.begin(), bytes.end());
  };
  WriteWholeFile(dir.File("rec.mp4"), volume(0, 3));
  WriteWholeFile(dir.File("rec.-vol-02.mp4"), volume(3, 50));
  std::vector<VolumeEntry> volumes;
  ASSERT_EQ(ListVolumes(dir.File("rec.mp4"), volumes), S_OK);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0].kind, VolumeEntry::Kind::kMp4);
  EXPECT_EQ(volumes[1].fragments, 50u);
  const std::string text = FormatVolumeList(volumes);
  // 2 * 2048 + 3 * 512 ticks; 3 * 2048, and 52 * 2048 + 3 * 512.
  EXPECT_NE(text.find("fragments 3  decode 0.000000 .. 0.440000"), std::string::npos) << text;
  EXPECT_NE(text.find("fragments 50  decode 0.480000 .. 8.440000"), std::string::npos) << text;
}

}  // namespace
