// The MPEG splitter on small built streams: probing, split points, clock
// shifting, DVD navigation packs, mixed pack forms, and the bounds of every
// read and rewrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "util/byte_codec.h"
#include "media/mpeg_units.h"
#include "pack/random_access_index.h"
#include "pack/pack_manager.h"
#include "ps_builder.h"
#include "tests/testing/isolated_registry.h"

namespace {


Bytes VideoPack(int64_t scr, uint32_t kind, int64_t pts, int64_t dts, size_t payload = 200) {
  Bytes b = Mpeg2PackHeader(scr);
  Append(b, Mpeg2Packet(0xE0, kind, pts, dts, payload));
  return b;
}

Bytes AudioPack(int64_t scr, int64_t pts) {
  Bytes b = Mpeg2PackHeader(scr);
  Append(b, Mpeg2Packet(0xC0, 2, pts, 0, 120, 0x66));
  return b;
}

// The first pack of a stream: pack header, system header, the first anchor.
Bytes OpeningPack(int64_t scr, int64_t pts, int64_t dts) {
  Bytes b = Mpeg2PackHeader(scr);
  Append(b, SystemHeader());
  Append(b, Mpeg2Packet(0xE0, 3, pts, dts, 300));
  return b;
}

// MPEG-2 video units for streams whose access units the splitter reads.
const Bytes kSequence = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81};
const Bytes kGop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
const Bytes kIPicture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
const Bytes kPPicture = {0, 0, 1, 0x00, 0x00, 0x50, 0xFF, 0xF8};
const Bytes kSlice = {0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

// An elementary stream piece made of `parts`.
Bytes Es(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &part : parts) Append(b, part);
  return b;
}

// A video pack whose payload is `es` (an elementary stream piece).
Bytes VideoEsPack(int64_t scr, int64_t pts, int64_t dts, const Bytes &es) {
  Bytes b = Mpeg2PackHeader(scr);
  Bytes packet = Mpeg2Packet(0xE0, 3, pts, dts, es.size());
  std::copy(es.begin(), es.end(), packet.end() - static_cast<long>(es.size()));
  Append(b, packet);
  return b;
}

class PackSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    UseIsolatedRegistry();
    pm = std::make_unique<CPackManager>();
  }

  // Offers `bytes` as the extended file would; answers ProcessData's result.
  BOOL Offer(Bytes &bytes, DWORD *length, BOOL nearBoundary = FALSE, DWORD hint = 0) {
    *length = static_cast<DWORD>(bytes.size());
    return pm->ProcessData(bytes.data(), length, nearBoundary, hint);
  }

  // Probes the opening of a stream with references 0x1000 / 0x0A00 until
  // the phase is scanning with a stored header.
  void ProbeOpening(int64_t firstScr = 0) {
    Bytes first = OpeningPack(firstScr, 0x1000, 0x0A00);
    size_t second = first.size();
    Append(first, VideoPack(firstScr + 0x80, 2, 0x1100, 0));
    Append(first, VideoPack(firstScr + 0x90, 0, 0, 0));
    DWORD length = 0;
    EXPECT_TRUE(Offer(first, &length));
    EXPECT_EQ(second, length);
    Bytes rest(first.begin() + length, first.end());
    Append(rest, VideoPack(firstScr + 0xA0, 0, 0, 0));
    EXPECT_FALSE(Offer(rest, &length));
    ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  }

  // Probes an opening of MPEG-2 video whose first pack holds a sequence
  // header, a GOP and an I-picture (references 0x1000 / 0x0A00), so the
  // splitter follows the video's own access units.
  void ProbeVideoOpening() {
    Bytes first = Mpeg2PackHeader(0);
    Append(first, SystemHeader());
    Bytes opening = Mpeg2Packet(0xE0, 3, 0x1000, 0x0A00, 0);
    Append(opening, Es({kSequence, kGop, kIPicture, kSlice}));
    opening[4] = static_cast<uint8_t>((opening.size() - 6) >> 8);
    opening[5] = static_cast<uint8_t>(opening.size() - 6);
    Append(first, opening);
    size_t second = first.size();
    Append(first, VideoEsPack(0x80, 0x1100, 0x1000, Es({kSlice})));
    Append(first, VideoEsPack(0x90, 0x1200, 0x1100, Es({kSlice})));
    DWORD length = 0;
    EXPECT_TRUE(Offer(first, &length));
    EXPECT_EQ(second, length);
    Bytes rest(first.begin() + length, first.end());
    Offer(rest, &length);
  }

  // What the program stream splitter learnt.
  const MpegSplitState &Split() const { return pm->ProgramStream().SplitState(); }

  std::unique_ptr<CPackManager> pm;
};

TEST_F(PackSplit, TrimHoldsBackTheLastPack) {
  Bytes garbage = {0x12, 0x00, 0x00, 0x01, 0x00, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11};
  Bytes one = VideoPack(0, 0, 0, 0);
  Bytes two = one;
  Append(two, VideoPack(0x10, 0, 0, 0));
  Bytes prefixed = garbage;
  Append(prefixed, two);
  Bytes fragment = one;
  Append(fragment, Bytes{0, 0, 1, 0xBA, 0x44, 0x00, 0x04});  // a pack header cut short
  struct Case {
    const char *name;
    Bytes bytes;
    DWORD expected;
  } cases[] = {
      {"no pack", garbage, 0},
      {"one pack", one, 0},
      {"two packs", two, static_cast<DWORD>(one.size())},
      {"bytes before the first pack", prefixed, static_cast<DWORD>(garbage.size() + one.size())},
      {"a cut pack header at the end", fragment, static_cast<DWORD>(one.size())},
  };
  for (Case &c : cases) {
    uint32_t length = static_cast<uint32_t>(c.bytes.size());
    CPsSplitter::TrimToLastPack(c.bytes.data(), &length);
    EXPECT_EQ(c.expected, length) << c.name;
  }
}

TEST_F(PackSplit, ProbeTakesReferencesAndStoresTheOpeningHeaders) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  Bytes opening = OpeningPack(0, 0x1000, 0x0A00);
  ProbeOpening();
  EXPECT_EQ(0x1000, Split().refPts);
  EXPECT_EQ(0x0A00, Split().refDts);
  EXPECT_EQ(0, Split().refScr);
  EXPECT_EQ(3u, Split().wantedKind);
  ASSERT_EQ(14u + 18u, pm->GetVolumeHeaderSize());
  EXPECT_EQ(0, std::memcmp(opening.data(), pm->ProgramStream().HeaderBlock(), 32));
  DWORD size = 0;
  EXPECT_EQ(pm->ProgramStream().HeaderBlock(), pm->GetVolumeHeader(&size, TRUE));
  EXPECT_EQ(32u, size);
  EXPECT_EQ(32u, pm->GetVolumeHeaderSize());
}

// Packs that each repeat the system header: the stored header holds the
// first pack's alone, so a later volume starts with one clock.
TEST_F(PackSplit, StoredHeaderHoldsOnePacksHeaders) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  Bytes stream = Mpeg2PackHeader(0);
  Append(stream, SystemHeader());
  Append(stream, Mpeg2Packet(0xC0, 2, 0x0900, 0, 100));
  for (int64_t scr : {0x40, 0x80}) {
    Append(stream, Mpeg2PackHeader(scr));
    Append(stream, SystemHeader());
    Append(stream, Mpeg2Packet(0xE0, 3, 0x1000 + scr, 0x0A00 + scr, 100));
  }
  Append(stream, VideoPack(0xC0, 0, 0, 0));
  for (int call = 0; call < 3 && (pm->State() & kPhaseMask) == kPhaseProbing; ++call) {
    DWORD length = 0;
    Offer(stream, &length);
    stream.erase(stream.begin(), stream.begin() + length);
  }
  EXPECT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  EXPECT_EQ(14u + 18u, pm->GetVolumeHeaderSize());
  EXPECT_EQ(0, ReadMpeg2Scr(pm->ProgramStream().HeaderBlock() + 4).base);
}

// The clock that goes with the reference stamps is kept, so a later volume
// does not run its clock backwards after the stored header.
TEST_F(PackSplit, ReferenceClockIsTheOpeningPacksClock) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening(0x2000);
  EXPECT_EQ(0x2000, Split().refScr);
}

// References 0x1000 / 0x0A00; the split pack has clock 0x4000 and stamps
// 0x5000 / 0x4600: one offset, -0x4000, for the PTS, the DTS and the clock.
TEST_F(PackSplit, WorkedSplitRestartsTheNextVolumeAtTheFirstVolumesTime) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes scan = AudioPack(0x3000, 0x4800);
  size_t split = scan.size();
  Append(scan, VideoPack(0x4000, 3, 0x5000, 0x4600));
  size_t after = scan.size();
  Bytes later = Mpeg2PackHeader(0x4100);
  Append(later, Mpeg2Packet(0xE0, 2, 0x5E00, 0, 100));
  Append(later, Mpeg2Packet(0xC0, 2, 0x3800, 0, 50));  // becomes negative: written as 0
  Append(scan, later);
  size_t tail = scan.size();
  Append(scan, VideoPack(0x4200, 0, 0, 0));

  DWORD length = 0;
  EXPECT_TRUE(Offer(scan, &length, TRUE));
  EXPECT_EQ(split, length);
  EXPECT_EQ(-0x4000, Split().ptsDelta);
  EXPECT_EQ(-0x4000, Split().dtsDelta);
  EXPECT_EQ(-0x4000, Split().scrDelta);
  EXPECT_EQ(0x3000, ReadMpeg2Scr(scan.data() + 4).base);  // offsets were 0 before the split

  Bytes next(scan.begin() + split, scan.end());
  EXPECT_FALSE(Offer(next, &length));
  EXPECT_EQ(tail - split, length);
  EXPECT_EQ(0, ReadMpeg2Scr(next.data() + 4).base);
  EXPECT_EQ(0x1000, PtsOfMpeg2Packet(next.data() + 14));
  EXPECT_EQ(0x0600, DtsOfMpeg2Packet(next.data() + 14));
  size_t l = after - split;
  EXPECT_EQ(0x100, ReadMpeg2Scr(next.data() + l + 4).base);
  EXPECT_EQ(0x1E00, PtsOfMpeg2Packet(next.data() + l + 14));
  EXPECT_EQ(0, PtsOfMpeg2Packet(next.data() + l + 14 + 114));
  EXPECT_EQ(0x21, next[l + 14 + 114 + 9]);  // prefix and marker bit kept
}

// A packet whose flags announce a PTS and a DTS but whose header length
// holds only the PTS passes unchanged: its payload is never taken for a DTS.
TEST_F(PackSplit, StampsAnnouncedPastTheHeaderLengthAreLeftAsTheyAre) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes scan = AudioPack(0x3000, 0x4800);
  const size_t split = scan.size();
  Append(scan, VideoPack(0x4000, 3, 0x5000, 0x4600));
  const size_t later = scan.size();
  Append(scan, Mpeg2PackHeader(0x4100));
  Append(scan, Mpeg2Packet(0xE0, 2, 0x5E00, 0, 100));
  Append(scan, Mpeg2Packet(0xC0, 2, 0x3800, 0, 50));
  Bytes packet = Mpeg2Packet(0xC0, 3, 0x5F00, 0x5E00, 50);
  packet[8] = 5;
  const size_t shortPacket = scan.size();
  Append(scan, packet);
  Append(scan, VideoPack(0x4200, 0, 0, 0));

  DWORD length = 0;
  EXPECT_TRUE(Offer(scan, &length, TRUE));
  ASSERT_EQ(split, length);
  Bytes next(scan.begin() + split, scan.end());
  Offer(next, &length);
  // The packet with a whole header before it is rewritten, this one not.
  EXPECT_EQ(0x1E00, PtsOfMpeg2Packet(next.data() + (later - split) + 14));
  EXPECT_TRUE(std::equal(packet.begin(), packet.end(), next.begin() + static_cast<long>(shortPacket - split)));
}

// MPEG-2 video: the split takes the pack in which a sequence header opens an
// I-picture's access unit, also when the picture header lies in the next
// pack, and not a P-picture's pack whose stamps look like an anchor's.
TEST_F(PackSplit, RandomAccessIsToldByTheVideoItself) {
  for (bool pictureInNextPack : {false, true}) {
    SCOPED_TRACE(pictureInNextPack ? "picture header in the next pack" : "one pack");
    ASSERT_TRUE(pm->SetStreamFormat(0x0201));
    ProbeVideoOpening();
    DWORD length = 0;

    Bytes scan = VideoEsPack(0x3000, 0x5000, 0x4600, Es({kPPicture, kSlice}));  // anchor stamps
    size_t split = scan.size();
    if (pictureInNextPack) {
      Append(scan, VideoEsPack(0x3100, 0x5400, 0x5000, Es({kSlice, kSequence, kGop})));
      Append(scan, VideoEsPack(0x3200, 0x5800, 0x5400, Es({kIPicture, kSlice})));
    } else {
      Append(scan, VideoEsPack(0x3100, 0x5400, 0x5000, Es({kSlice, kSequence, kIPicture, kSlice})));
    }
    Append(scan, VideoEsPack(0x3300, 0x5800, 0x5400, Es({kSlice})));
    EXPECT_TRUE(Offer(scan, &length, TRUE));
    EXPECT_EQ(split, length);
  }

  // A pack of several packets (packs far apart): the volume begins at the
  // video packet in which the random access point opens; the packets
  // before it, with their pack, stay in this volume.
  Bytes big = Mpeg2PackHeader(0x3000);
  Append(big, Mpeg2Packet(0xC0, 2, 0x4F00, 0, 100));
  Bytes tail = Mpeg2Packet(0xE0, 0, 0, 0, 0);
  Bytes tailEs = Es({kSlice, kSlice});
  tail.insert(tail.end(), tailEs.begin(), tailEs.end());
  tail[5] = static_cast<uint8_t>(tail.size() - 6);
  Append(big, tail);
  size_t inside = big.size();
  Bytes random = VideoEsPack(0, 0x5400, 0x5000, Es({kSequence, kGop, kIPicture, kSlice}));
  Append(big, Bytes(random.begin() + 14, random.end()));
  Append(big, Mpeg2Packet(0xC0, 2, 0x5100, 0, 100));
  Append(big, VideoPack(0x3400, 0, 0, 0));
  DWORD length = 0;
  EXPECT_TRUE(Offer(big, &length, TRUE));
  EXPECT_EQ(inside, length);
  // The rest goes on behind the stored header, its stamps shifted by the
  // pack's clock: 0x3000 to the reference clock 0.
  Bytes rest(big.begin() + length, big.end());
  EXPECT_FALSE(Offer(rest, &length));
  EXPECT_EQ(0x5400 - 0x3000, PtsOfMpeg2Packet(rest.data()));
}

// A multiplexer that writes packs of many pictures (GStreamer's) has most
// random access points inside a pack that began in an earlier write: the
// video packet in which one opens starts the next volume all the same.
TEST_F(PackSplit, RandomAccessInsideAPackBegunInAnEarlierWrite) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeVideoOpening();
  auto packet = [](int64_t pts, const Bytes &es) {
    Bytes b = Mpeg2Packet(0xE0, 3, pts, pts - 0x400, es.size());
    std::copy(es.begin(), es.end(), b.end() - static_cast<long>(es.size()));
    return b;
  };
  Bytes scan = packet(0x5000, Es({kPPicture, kSlice}));
  Append(scan, Mpeg2Packet(0xC0, 2, 0x4F00, 0, 100));
  const size_t random = scan.size();
  Append(scan, packet(0x5400, Es({kSequence, kGop, kIPicture, kSlice})));
  Append(scan, packet(0x5800, Es({kPPicture, kSlice})));
  DWORD length = 0;
  EXPECT_TRUE(Offer(scan, &length, TRUE, 1));
  EXPECT_EQ(random, length);

  // The same packets behind their pack's header, the pack still open: the
  // pack waits to be scanned whole (its header is rewritten with it).
  Bytes open = Mpeg2PackHeader(0x3000);
  Append(open, scan);
  EXPECT_FALSE(Offer(open, &length, TRUE, 0));
  EXPECT_EQ(0u, length);
}

// Behind a cut inside a pack the audio's first time-stamped packet opens a
// pack of its own where the padding in front of it has room for the header
// (readers take a volume's start from each stream's first packet behind a
// pack header); padding too short for it stays as it is.
TEST_F(PackSplit, TheAudioBehindACutInsideAPackOpensAPackWherePaddingMakesRoom) {
  for (size_t padding : {100u, 10u}) {
    SCOPED_TRACE("padding of " + std::to_string(padding) + " bytes");
    ASSERT_TRUE(pm->SetStreamFormat(0x0201));
    ProbeVideoOpening();
    auto packet = [](int64_t pts, const Bytes &es) {
      Bytes b = Mpeg2Packet(0xE0, 3, pts, pts - 0x400, es.size());
      std::copy(es.begin(), es.end(), b.end() - static_cast<long>(es.size()));
      return b;
    };
    Bytes scan = packet(0x5000, Es({kPPicture, kSlice}));
    const size_t random = scan.size();
    Append(scan, packet(0x5400, Es({kSequence, kGop, kIPicture, kSlice})));
    const size_t pad = scan.size();
    Append(scan, PaddingPacket(padding - 6));
    const size_t audio = scan.size();
    Append(scan, Mpeg2Packet(0xC0, 2, 0x5300, 0, 100));
    Append(scan, packet(0x5800, Es({kPPicture, kSlice})));
    const Bytes before = scan;
    DWORD length = 0;
    EXPECT_TRUE(Offer(scan, &length, TRUE, 1));
    EXPECT_EQ(random, length);
    // The audio packet stays where it was, whole.
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(audio), before.end(),
                           scan.begin() + static_cast<long>(audio)));
    if (padding == 10) {
      EXPECT_EQ(before, scan);
      continue;
    }
    EXPECT_TRUE(IsPackStartAt(scan.data(), scan.size(), audio - 14));
    EXPECT_EQ(kPaddingId, scan[pad + 3]);
    EXPECT_EQ(padding - 14, static_cast<size_t>(GetBE16(scan.data() + pad + 4)) + 6);
  }
}

// H.264: a picture behind a recovery point SEI (intra refresh, an open
// GOP's I-picture) is a random access point, but an IDR behind it that
// still fits is taken instead: it loses no picture.
TEST_F(PackSplit, ARecoveryPointGivesWayToAnIdrBehindIt) {
  const Bytes sps = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x40, 0x50};
  const Bytes pps = {0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  const Bytes aud = {0, 0, 1, 0x09, 0x10};
  const Bytes recovery = {0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80};
  const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x11, 0x22, 0x33};
  const Bytes p = {0, 0, 1, 0x41, 0x9A, 0x44, 0x55, 0x66};
  for (bool idrBehind : {true, false}) {
    SCOPED_TRACE(idrBehind ? "an IDR behind the recovery point" : "none");
    pm = std::make_unique<CPackManager>();
    ASSERT_TRUE(pm->SetStreamFormat(0x0201));
    Bytes opening = Mpeg2PackHeader(0);
    Append(opening, SystemHeader());
    Bytes first = Mpeg2Packet(0xE0, 3, 0x1000, 0x0A00, 0);
    Append(first, Es({aud, sps, pps, idr}));
    first[4] = static_cast<uint8_t>((first.size() - 6) >> 8);
    first[5] = static_cast<uint8_t>(first.size() - 6);
    Append(opening, first);
    Append(opening, VideoEsPack(0x80, 0x1100, 0x1000, Es({aud, p})));
    DWORD length = 0;
    Offer(opening, &length, FALSE, 1);
    ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());

    Bytes scan = VideoEsPack(0x3000, 0x5000, 0x4C00, Es({aud, p}));
    const size_t recoveryPack = scan.size();
    Append(scan, VideoEsPack(0x3100, 0x5400, 0x5000, Es({aud, recovery, p})));
    Append(scan, VideoEsPack(0x3200, 0x5800, 0x5400, Es({aud, p})));
    const size_t idrPack = scan.size();
    Append(scan, VideoEsPack(0x3300, 0x5C00, 0x5800, Es({aud, idrBehind ? idr : p})));
    Append(scan, VideoEsPack(0x3400, 0x6000, 0x5C00, Es({aud, p})));
    EXPECT_TRUE(Offer(scan, &length, TRUE, 1));
    EXPECT_EQ(idrBehind ? idrPack : recoveryPack, length);

    // The stored header ends with the parameter sets and an access unit
    // delimiter, in one video packet stamped as the unit at the cut, with
    // the next volume's offset (its pack's clock to the reference clock 0).
    const uint8_t *header = pm->ProgramStream().HeaderBlock();
    const size_t size = pm->GetVolumeHeaderSize();
    Bytes sets = Es({sps, pps, {0, 0, 1, 0x09, 0xF0}});
    ASSERT_GE(size, sets.size() + 19);
    EXPECT_TRUE(std::equal(sets.begin(), sets.end(), header + size - sets.size()));
    const uint8_t *packet = header + size - sets.size() - 19;
    EXPECT_EQ((Bytes{0, 0, 1, 0xE0}), Bytes(packet, packet + 4));
    EXPECT_EQ(sets.size() + 13, size_t{GetBE16(packet + 4)});
    EXPECT_EQ(0xC0, packet[7]);
    EXPECT_EQ(10, packet[8]);
    EXPECT_EQ(idrBehind ? 0x5C00 - 0x3300 : 0x5400 - 0x3100, PtsOfMpeg2Packet(packet));
    EXPECT_EQ(idrBehind ? 0x5800 - 0x3300 : 0x5000 - 0x3100, DtsOfMpeg2Packet(packet));
  }
}

// GStreamer's multiplexer writes packs of many pictures, each picture's
// packets stamped alike (a DTS equal to the PTS). A cut at the IDR inside
// such a pack gives the stored parameter sets the IDR's stamps as the next
// volume has them, so that a reader taking a unit's time from the packet it
// begins in does not meet the volume's first picture without one (GStreamer
// then stamped it at the volume's segment start, up to a pack's span late);
// a stream stamped with a PTS alone gives a PTS alone.
TEST_F(PackSplit, StoredParameterSetsTakeTheStampsOfTheUnitAtTheCut) {
  const Bytes sps = {0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x40, 0x50};
  const Bytes pps = {0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  const Bytes aud = {0, 0, 1, 0x09, 0x10};
  const Bytes idr = {0, 0, 1, 0x65, 0x88, 0x11, 0x22, 0x33};
  const Bytes p = {0, 0, 1, 0x41, 0x9A, 0x44, 0x55, 0x66};
  for (uint32_t kind : {2u, 3u}) {
    SCOPED_TRACE(kind == 2 ? "PTS alone" : "DTS equal to the PTS");
    pm = std::make_unique<CPackManager>();
    ASSERT_TRUE(pm->SetStreamFormat(0x0201));
    auto packet = [&](int64_t pts, const Bytes &es) {
      Bytes b = Mpeg2Packet(0xE0, kind, pts, pts, es.size());
      std::copy(es.begin(), es.end(), b.end() - static_cast<long>(es.size()));
      return b;
    };
    Bytes opening = Mpeg2PackHeader(0x100);
    Append(opening, SystemHeader());
    Append(opening, packet(0x1000, Es({aud, sps, pps, idr})));
    Append(opening, packet(0x1100, Es({aud, p})));
    Append(opening, Mpeg2PackHeader(0x200));
    Append(opening, packet(0x1200, Es({aud, p})));
    DWORD length = 0;
    Offer(opening, &length, FALSE, 1);  // a flush ends the probe
    ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());

    // One pack: two pictures, audio, the IDR, one more picture.
    Bytes scan = Mpeg2PackHeader(0x3000);
    Append(scan, packet(0x5000, Es({aud, p})));
    Append(scan, packet(0x5400, Es({aud, p})));
    Append(scan, Mpeg2Packet(0xC0, 2, 0x5500, 0, 100));
    const size_t cut = scan.size();
    Append(scan, packet(0x5800, Es({aud, idr})));
    Append(scan, packet(0x5C00, Es({aud, p})));
    Append(scan, Mpeg2PackHeader(0x3400));
    Append(scan, packet(0x6000, Es({aud, p})));
    EXPECT_TRUE(Offer(scan, &length, TRUE, 1));
    ASSERT_EQ(cut, length);

    const uint8_t *header = pm->ProgramStream().HeaderBlock();
    const size_t size = pm->GetVolumeHeaderSize();
    const Bytes sets = Es({sps, pps, {0, 0, 1, 0x09, 0xF0}});
    ASSERT_GE(size, sets.size() + 19);
    const uint8_t *sets_packet = header + size - sets.size() - 19;
    ASSERT_EQ((Bytes{0, 0, 1, 0xE0}), Bytes(sets_packet, sets_packet + 4));
    EXPECT_EQ(kind == 2 ? 0x80 : 0xC0, sets_packet[7]);
    // A pack of its own, a copy of the stored one, opens the packet: a reader
    // that looks for the first pack opening with stamps finds these.
    const Bytes storedPack(header, header + 14);
    EXPECT_EQ(storedPack, Bytes(sets_packet - 14, sets_packet));
    EXPECT_EQ(0x100, ReadMpeg2Scr(sets_packet - 14 + 4).base);

    // The next volume's first picture, rewritten, has the same stamps.
    Bytes next(scan.begin() + static_cast<long>(cut), scan.end());
    Offer(next, &length, FALSE, 1);
    const int64_t shifted = 0x5800 - 0x3000 + 0x100;
    EXPECT_EQ(shifted, PtsOfMpeg2Packet(next.data()));
    EXPECT_EQ(shifted, PtsOfMpeg2Packet(sets_packet));
    if (kind == 3) {
      EXPECT_EQ(shifted, DtsOfMpeg2Packet(sets_packet));
    }
  }
}

// A pack of many pictures outlasts the staging ring: a released write ends
// inside it, and may end a few bytes into a packet's header. That packet
// waits for the next write, which rewrites it whole, and every packet
// behind it up to the next pack takes the offset too.
TEST_F(PackSplit, APacketHeaderCutByTheWritesEndIsRewrittenWithTheNextWrite) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeVideoOpening();
  Bytes scan = VideoEsPack(0x3000, 0x5000, 0x4C00, Es({kPPicture, kSlice}));
  const size_t cut = scan.size();
  Append(scan, VideoEsPack(0x3100, 0x5400, 0x5000, Es({kSequence, kGop, kIPicture, kSlice})));
  Append(scan, VideoEsPack(0x3200, 0x5800, 0x5400, Es({kPPicture, kSlice})));
  DWORD length = 0;
  ASSERT_TRUE(Offer(scan, &length, TRUE, 1));
  ASSERT_EQ(cut, length);
  const int64_t delta = Split().ptsDelta;
  ASSERT_NE(0, delta);

  // Inside the next volume's pack: a packet, then one whose header the
  // write holds 8 bytes of, then one more.
  auto packet = [](int64_t pts) { return Mpeg2Packet(0xE0, 3, pts, pts - 0x400, 40); };
  Bytes pack = Mpeg2PackHeader(0x3300);
  Append(pack, packet(0x6000));
  Bytes first(pack.begin() + 14, pack.end());  // packless: the pack began in an earlier write
  Bytes rest = packet(0x6400);
  Append(rest, packet(0x6800));
  Append(rest, Mpeg2PackHeader(0x3400));
  Append(rest, packet(0x6C00));
  Bytes write = first;
  write.insert(write.end(), rest.begin(), rest.begin() + 8);
  EXPECT_FALSE(Offer(write, &length, FALSE, 1));
  EXPECT_EQ(first.size(), length);
  EXPECT_EQ(0x6000 + delta, PtsOfMpeg2Packet(write.data()));

  EXPECT_FALSE(Offer(rest, &length, FALSE, 0));
  EXPECT_EQ(0x6400 + delta, PtsOfMpeg2Packet(rest.data()));
  EXPECT_EQ(0x6000 + delta, DtsOfMpeg2Packet(rest.data()));
  EXPECT_EQ(0x6800 + delta, PtsOfMpeg2Packet(rest.data() + 59));
}

// Video stamped with a PTS alone, or with a DTS equal to it on every packet,
// shows no anchor: when the probe ends the first time-stamped pack is the
// reference, and a later volume's clock and stamps take one offset, as any
// stream's do (its first clock is the reference clock, its stamps as far
// ahead of it as the multiplexer wrote them).
TEST_F(PackSplit, StreamsWithoutAnchorsRestartFromTheirFirstStampedPack) {
  for (uint32_t kind : {2u, 3u}) {
    SCOPED_TRACE(kind == 2 ? "PTS alone" : "DTS equal to the PTS");
    pm = std::make_unique<CPackManager>();
    ASSERT_TRUE(pm->SetStreamFormat(0x0201));
    auto pack = [&](int64_t scr, int64_t pts, const Bytes &es, bool system = false) {
      Bytes b = Mpeg2PackHeader(scr);
      if (system) Append(b, SystemHeader());
      Bytes p = Mpeg2Packet(0xE0, kind, pts, pts, es.size());
      std::copy(es.begin(), es.end(), p.end() - static_cast<long>(es.size()));
      Append(b, p);
      return b;
    };
    Bytes opening = pack(0x200, 0x1000, Es({kSequence, kGop, kIPicture, kSlice}), true);
    Append(opening, pack(0x300, 0x1100, Es({kPPicture, kSlice})));
    DWORD length = 0;
    Offer(opening, &length, FALSE, 1);  // a flush ends the probe
    ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
    EXPECT_EQ(0x200, Split().refScr);
    EXPECT_EQ(0x1000, Split().refPts);

    Bytes scan = pack(0x3000, 0x5000, Es({kPPicture, kSlice}));
    const size_t split = scan.size();
    Append(scan, pack(0x3100, 0x5400, Es({kSequence, kGop, kIPicture, kSlice})));
    Append(scan, pack(0x3200, 0x5800, Es({kPPicture, kSlice})));
    EXPECT_TRUE(Offer(scan, &length, TRUE, 1));
    ASSERT_EQ(split, length);
    EXPECT_EQ(0x200 - 0x3100, Split().scrDelta);
    Bytes next(scan.begin() + static_cast<long>(split), scan.end());
    Offer(next, &length, FALSE, 1);
    EXPECT_EQ(0x200, ReadMpeg2Scr(next.data() + 4).base);
    EXPECT_EQ(0x5400 - 0x3100 + 0x200, PtsOfMpeg2Packet(next.data() + 14));
  }
}

// The headers that open an access unit may end one pack and its picture
// begin the next. While the next pack's picture has not arrived the pack is
// not judged: the packs before it go out, and with the picture behind it the
// pack is taken as the random access point it is.
TEST_F(PackSplit, AnAccessUnitOpeningAtTheBuffersEndWaitsForItsPicture) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeVideoOpening();
  DWORD length = 0;

  Bytes scan = VideoEsPack(0x3000, 0x5000, 0x4600, Es({kPPicture, kSlice}));
  const size_t headersPack = scan.size();
  Append(scan, VideoEsPack(0x3100, 0x5400, 0x5000, Es({kSlice, kSequence, kGop})));
  const size_t picturePack = scan.size();
  const Bytes next = VideoEsPack(0x3200, 0x5800, 0x5400, Es({kIPicture, kSlice}));
  Append(scan, Bytes(next.begin(), next.begin() + 14 + 12));  // the picture's packet in part
  EXPECT_FALSE(Offer(scan, &length, TRUE));
  EXPECT_EQ(headersPack, length);

  Bytes rest(scan.begin() + static_cast<long>(headersPack), scan.begin() + static_cast<long>(picturePack));
  Append(rest, next);
  Append(rest, VideoEsPack(0x3300, 0x5C00, 0x5800, Es({kSlice})));
  EXPECT_TRUE(Offer(rest, &length, TRUE));
  EXPECT_EQ(0u, length);
}

// The random access index scans a buffer once and answers pack by pack what
// a scan from each pack would: asked in the walk's order, asked first for a
// later pack (a pack before it is scanned anew), with a look-ahead shorter
// than the way to the picture, and with the buffer ending before the picture.
TEST(RandomAccessIndex, AnswersEachPackAsAScanFromIt) {
  const Bytes packs[] = {
      VideoEsPack(0x3000, 0x5000, 0x4600, Es({kPPicture, kSlice})),
      VideoEsPack(0x3100, 0x5400, 0x5000, Es({kSlice, kSequence, kGop})),  // opens the I-picture's unit
      VideoEsPack(0x3200, 0x5800, 0x5400, Es({kIPicture, kSlice})),
      VideoEsPack(0x3300, 0x5C00, 0x5800, Es({kSlice})),
  };
  Bytes all;
  size_t at[4];
  for (int i = 0; i < 4; ++i) {
    at[i] = all.size();
    Append(all, packs[i]);
  }
  const size_t headersPacket = at[1] + 14;  // the video packet behind the pack header
  struct Ask {
    int pack;
    size_t packet;
    bool undecided;
  };
  struct Case {
    const char *what;
    size_t size;
    size_t lookAhead;
    std::vector<Ask> asks;
  } cases[] = {
      {"in order", all.size(), 64 * 1024,
       {{0, kNoUnit, false}, {1, headersPacket, false}, {2, kNoUnit, false}, {3, kNoUnit, false}}},
      {"a later pack first", all.size(), 64 * 1024, {{2, kNoUnit, false}, {1, headersPacket, false}}},
      {"picture beyond the look-ahead", all.size(), 16, {{1, kNoUnit, false}}},
      {"buffer ends before the picture", at[2], 64 * 1024, {{0, kNoUnit, false}, {1, kNoUnit, true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CRandomAccessIndex index;
    for (const Ask &ask : c.asks) {
      bool undecided = !ask.undecided;
      EXPECT_EQ(ask.packet, index.RandomAccessPacket(all.data(), c.size, at[ask.pack], VideoCodec::kMpegVideo,
                                                     0xE0, c.lookAhead, &undecided))
          << "pack " << ask.pack;
      EXPECT_EQ(ask.undecided, undecided) << "pack " << ask.pack;
    }
  }
}

// A pack of many pictures holds several random-access units: the index
// lists each, in order, the one whose picture lies beyond the buffer last;
// asked from a packet (a pack begun in an earlier write), those from there.
TEST(RandomAccessIndex, ListsEveryRandomAccessUnitOfAPack) {
  auto packet = [](const Bytes &es) {
    Bytes b = Mpeg2Packet(0xE0, 3, 0x5000, 0x4C00, es.size());
    std::copy(es.begin(), es.end(), b.end() - static_cast<long>(es.size()));
    return b;
  };
  Bytes all = Mpeg2PackHeader(0x3000);
  std::vector<size_t> at;
  const Bytes pieces[] = {packet(Es({kPPicture, kSlice})),
                          packet(Es({kSequence, kGop, kIPicture, kSlice})),
                          Mpeg2Packet(0xC0, 2, 0x4F00, 0, 100),
                          packet(Es({kPPicture, kSlice})),
                          packet(Es({kSequence, kGop, kIPicture, kSlice})),
                          packet(Es({kSequence, kGop}))};
  for (const Bytes &piece : pieces) {
    at.push_back(all.size());
    Append(all, piece);
  }
  using At = CRandomAccessIndex::RandomAccessAt;
  const auto packets = [](const std::vector<At> &found) {
    std::vector<std::pair<size_t, bool>> out;
    for (const At &unit : found) out.emplace_back(unit.packet, unit.undecided);
    return out;
  };
  CRandomAccessIndex index;
  const std::vector<std::pair<size_t, bool>> fromPack = {{at[1], false}, {at[4], false}, {at[5], true}};
  EXPECT_EQ(fromPack, packets(index.RandomAccessPackets(all.data(), all.size(), 0, VideoCodec::kMpegVideo, 0xE0)));
  CRandomAccessIndex fromPacket;
  const std::vector<std::pair<size_t, bool>> fromRun = {{at[4], false}, {at[5], true}};
  EXPECT_EQ(fromRun,
            packets(fromPacket.RandomAccessPackets(all.data(), all.size(), at[2], VideoCodec::kMpegVideo, 0xE0)));
}

TEST_F(PackSplit, NoAnchorNearTheBoundaryWritesEverythingToTheCurrentVolume) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes scan = AudioPack(0x3000, 0x4800);
  Append(scan, VideoPack(0x3100, 2, 0x5000, 0));
  Append(scan, VideoPack(0x3200, 3, 0x5400, 0x5400));  // PTS = DTS: no anchor
  size_t last = scan.size();
  Append(scan, VideoPack(0x3300, 0, 0, 0));
  DWORD length = 0;
  EXPECT_FALSE(Offer(scan, &length, TRUE));
  EXPECT_EQ(last, length);
}

TEST_F(PackSplit, SplitAtTheFirstPackWritesNothingOfTheBuffer) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes scan = VideoPack(0x4000, 3, 0x5000, 0x4600);
  Append(scan, VideoPack(0x4100, 0, 0, 0));
  DWORD length = 0;
  EXPECT_TRUE(Offer(scan, &length, TRUE));
  EXPECT_EQ(0u, length);
}

TEST_F(PackSplit, ProgramEndCodeBetweenPacksIsConsumed) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes scan = VideoPack(0x3000, 0, 0, 0);
  Append(scan, Bytes{0, 0, 1, kProgramEndId});
  Append(scan, VideoPack(0x3100, 0, 0, 0));
  size_t last = scan.size();
  Append(scan, VideoPack(0x3200, 0, 0, 0));
  DWORD length = 0;
  EXPECT_FALSE(Offer(scan, &length));
  EXPECT_EQ(last, length);
  // At the very end the flush passes the end code as well.
  Bytes end = VideoPack(0x3300, 0, 0, 0);
  Append(end, Bytes{0, 0, 1, kProgramEndId});
  DWORD total = 0;
  for (int i = 0; i < 3 && total < end.size(); ++i) {
    Bytes rest(end.begin() + total, end.end());
    Offer(rest, &length, FALSE, 1);
    total += length;
  }
  EXPECT_EQ(end.size(), total);
}

TEST_F(PackSplit, OnePackBufferWaitsButAFlushTakesIt) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  ProbeOpening();
  Bytes one = VideoPack(0x3000, 0, 0, 0);
  DWORD length = 0;
  EXPECT_FALSE(Offer(one, &length));
  EXPECT_EQ(0u, length);
  EXPECT_FALSE(Offer(one, &length, FALSE, 1));
  EXPECT_EQ(one.size(), length);
  // A system header in the written data keeps the stored header.
  Bytes again = OpeningPack(0x3000, 0x5000, 0x4600);
  Append(again, VideoPack(0x3100, 0, 0, 0));
  EXPECT_FALSE(Offer(again, &length));
  EXPECT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  EXPECT_EQ(32u, pm->GetVolumeHeaderSize());
}

// A flush while still probing ends the probing and passes every byte: the
// sink's drain stops at the first write that takes nothing.
TEST_F(PackSplit, FlushWhileProbingPassesEverything) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  Bytes stream = OpeningPack(0, 0x1000, 0x0A00);
  Append(stream, VideoPack(0x80, 0, 0, 0));
  DWORD length = 0;
  Offer(stream, &length, FALSE, 1);
  EXPECT_EQ(stream.size(), length);
  EXPECT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
}

// Packs farther apart than the sink's ring (GStreamer's program stream
// muxer): the ring holds one pack and the sink lets it go with a hint. The
// probe still takes the references and the opening headers from it.
TEST_F(PackSplit, AHintWhileProbingShowsTheProbeTheOnlyPack) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  Bytes one = OpeningPack(0x2000, 0x1000, 0x0A00);
  Append(one, Mpeg2Packet(0xE0, 0, 0, 0, 60000));
  DWORD length = 0;
  Offer(one, &length, FALSE, 1);
  EXPECT_EQ(one.size(), length);
  EXPECT_EQ(0x1000, Split().refPts);
  EXPECT_EQ(0x0A00, Split().refDts);
  EXPECT_EQ(0x2000, Split().refScr);
  EXPECT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  ASSERT_EQ(32u, pm->GetVolumeHeaderSize());
  EXPECT_EQ(0, std::memcmp(one.data(), pm->ProgramStream().HeaderBlock(), 32));
}

TEST_F(PackSplit, StreamWithoutPacksPassesThroughWhenProbingEnds) {
  for (DWORD hintAt : {25u, 3u}) {
    ASSERT_TRUE(pm->SetStreamFormat(0x0203));
    Bytes elementary(20000, 0x47);
    elementary[100] = 0;  // start codes of an elementary stream, no pack
    elementary[101] = 0;
    elementary[102] = 1;
    elementary[103] = 0xB3;
    DWORD length = 0;
    for (DWORD write = 1; write < hintAt; ++write) {
      EXPECT_TRUE(Offer(elementary, &length));
      EXPECT_EQ(0u, length);
    }
    EXPECT_TRUE(Offer(elementary, &length, FALSE, hintAt == 25 ? 0 : 1));
    EXPECT_EQ(elementary.size(), length) << hintAt;
    EXPECT_EQ(static_cast<DWORD>(kPhasePassThrough), pm->State() & kPhaseMask);
    EXPECT_FALSE(pm->IsStreamAware(0));
  }
}

TEST_F(PackSplit, DvdClearsBit32AndSplitsOnlyAtNavigationPacks) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0401));
  Bytes opening = NavigationPack(0, 0, 0, 0);
  Append(opening, VideoPack(0x100, 3, 0x1000, 0x0A00));
  size_t third = opening.size();
  Append(opening, VideoPack(0x110, 0, 0, 0));
  Append(opening, VideoPack(0x120, 0, 0, 0));
  DWORD length = 0;
  // The navigation pack's headers are stored, then the anchor after them
  // completes the probe in the same write.
  EXPECT_FALSE(Offer(opening, &length));
  EXPECT_EQ(third, length);
  ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  EXPECT_EQ(32u, pm->GetVolumeHeaderSize());
  EXPECT_EQ(0x100, Split().refScr);

  Bytes scan = VideoPack(0x100003000, 3, 0x5000, 0x4600);  // an anchor, bit 32 set
  size_t nav = scan.size();
  Append(scan, NavigationPack(0x4000, 0x5000, 0x6000, 0x3000));
  size_t video = scan.size();
  Append(scan, VideoPack(0x4010, 3, 0x5400, 0x4E00));
  Append(scan, VideoPack(0x4020, 0, 0, 0));
  EXPECT_TRUE(Offer(scan, &length, TRUE));
  EXPECT_EQ(nav, length);
  Mpeg2Scr first = ReadMpeg2Scr(scan.data() + 4);
  EXPECT_EQ(0x3000, first.base);
  EXPECT_EQ(0, scan[4] & 0x20);
  // One offset: the navigation pack's clock becomes the reference clock.
  EXPECT_EQ(0x100 - 0x4000, Split().ptsDelta);
  EXPECT_EQ(0x100 - 0x4000, Split().dtsDelta);
  EXPECT_EQ(0x100 - 0x4000, Split().scrDelta);

  Bytes next(scan.begin() + nav, scan.end());
  EXPECT_FALSE(Offer(next, &length));
  EXPECT_EQ(0x100, ReadMpeg2Scr(next.data() + 4).base);
  size_t pci = 32 + 7;
  size_t dsi = 32 + 986 + 7;
  EXPECT_EQ(0x100u, GetBE32(next.data() + dsi));
  EXPECT_EQ(0x1100u, GetBE32(next.data() + pci + 12));
  EXPECT_EQ(0x2100u, GetBE32(next.data() + pci + 16));
  EXPECT_EQ(0u, GetBE32(next.data() + pci + 20));
  size_t v = video - nav;
  EXPECT_EQ(0x110, ReadMpeg2Scr(next.data() + v + 4).base);
  EXPECT_EQ(0x1500, PtsOfMpeg2Packet(next.data() + v + 14));
  EXPECT_EQ(0x0F00, DtsOfMpeg2Packet(next.data() + v + 14));
}

// A split gives the offset -0x4000 (as in the worked split above); a pack of
// the other form behind it is rewritten by it in its own form.
TEST_F(PackSplit, EachPackIsRewrittenInItsOwnForm) {
  struct Case {
    DWORD code;
    bool mpeg1Pack;
  } cases[] = {{0x0201, true}, {0x0101, false}};
  for (const Case &c : cases) {
    ASSERT_TRUE(pm->SetStreamFormat(c.code));
    ProbeOpening();
    Bytes scan = AudioPack(0x3000, 0x4800);
    const size_t split = scan.size();
    Append(scan, VideoPack(0x4000, 3, 0x5000, 0x4600));
    DWORD length = 0;
    // Released: the split does not wait for the audio behind it.
    ASSERT_TRUE(Offer(scan, &length, TRUE, 1));
    ASSERT_EQ(split, length);
    ASSERT_EQ(-0x4000, Split().scrDelta);

    Bytes stream(scan.begin() + static_cast<long>(split), scan.end());
    const size_t pack = stream.size();
    Append(stream, c.mpeg1Pack ? Mpeg1PackHeader(0x4500) : Mpeg2PackHeader(0x4500, 123));
    const size_t packet = stream.size();
    Append(stream, c.mpeg1Pack ? Mpeg1Packet(0xE0, 3, 0x4900, 0x4800, 100)
                               : Mpeg2Packet(0xE0, 3, 0x4900, 0x4800, 100));
    length = static_cast<DWORD>(stream.size());
    EXPECT_FALSE(pm->ProcessData(stream.data(), &length, FALSE, 1));
    EXPECT_EQ(stream.size(), length);
    if (c.mpeg1Pack) {
      EXPECT_EQ(0x20, stream[pack + 4] & 0xF0);
      EXPECT_EQ(0x500, ReadMpeg1Scr(stream.data() + pack + 4));
      EXPECT_EQ(0x900, ReadTimeStamp(stream.data() + packet + 10));
      EXPECT_EQ(0x800, ReadTimeStamp(stream.data() + packet + 15));
    } else {
      EXPECT_EQ(0x40, stream[pack + 4] & 0xC0);
      EXPECT_EQ(0x500, ReadMpeg2Scr(stream.data() + pack + 4).base);
      EXPECT_EQ(123u, ReadMpeg2Scr(stream.data() + pack + 4).extension);
      EXPECT_EQ(0x900, PtsOfMpeg2Packet(stream.data() + packet));
      EXPECT_EQ(0x800, DtsOfMpeg2Packet(stream.data() + packet));
    }
  }
}

// Program audio has PTS alone: the first PTS is the reference and a pack
// whose first time-stamped packet carries a PTS may start a volume.
TEST_F(PackSplit, ProgramAudioGetsAReferenceAndSplitPoints) {
  for (DWORD code : {0x0104u, 0x0204u}) {
    ASSERT_TRUE(pm->SetStreamFormat(code));
    Bytes opening = Mpeg1PackHeader(0);
    Append(opening, SystemHeader());
    Append(opening, Mpeg1Packet(0xC0, 2, 0x2000, 0, 300));
    size_t second = opening.size();
    Bytes plain = Mpeg1PackHeader(0x40);
    Append(plain, Mpeg1Packet(0xC0, 0, 0, 0, 300));
    Append(opening, plain);
    Append(opening, plain);
    DWORD length = 0;
    EXPECT_TRUE(Offer(opening, &length));
    EXPECT_EQ(second, length);
    Bytes rest(opening.begin() + length, opening.end());
    EXPECT_FALSE(Offer(rest, &length));
    ASSERT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
    EXPECT_EQ(0x2000, Split().refPts);
    EXPECT_EQ(2u, Split().wantedKind);

    Bytes scan = Mpeg1PackHeader(0x7000);
    Append(scan, Mpeg1Packet(0xC0, 2, 0x9000, 0, 300));
    Append(scan, plain);
    EXPECT_TRUE(Offer(scan, &length, TRUE));
    EXPECT_EQ(0u, length);
    EXPECT_FALSE(Offer(scan, &length));
    EXPECT_EQ(0x2000, ReadTimeStamp(scan.data() + 12 + 10));
    EXPECT_EQ(0, ReadMpeg1Scr(scan.data() + 4));
  }
}

// Every prefix of a mixed stream, in a block of exactly that size, while
// probing and while scanning: the sanitizers see any read or write outside
// the buffer.
TEST_F(PackSplit, EveryPrefixStaysInsideItsBuffer) {
  Bytes stream = NavigationPack(0, 0x100, 0x200, 0x300);
  Append(stream, OpeningPack(0x10, 0x1000, 0x0A00));
  Append(stream, Mpeg1PackHeader(0x20));
  Append(stream, Mpeg1Packet(0xC0, 3, 0x1100, 0x1000, 40));
  Append(stream, VideoPack(0x30, 3, 0x5000, 0x4600));
  Append(stream, NavigationPack(0x40, 0x100, 0x200, 0x300));
  Append(stream, VideoPack(0x50, 3, 0x5400, 0x4E00));
  Append(stream, Bytes{0, 0, 1, 0xE0, 0xFF, 0xFF, 0x80, 0xC0, 0x0A, 0x31});  // claims more than is there
  for (DWORD code : {0x0401u, 0x0201u, 0x0101u}) {
    for (size_t n = 0; n <= stream.size(); ++n) {
      for (bool probed : {false, true}) {
        // Probing, or scanning with the references and header of an opening.
        ASSERT_TRUE(pm->SetStreamFormat(code));
        if (probed) ProbeOpening();
        for (DWORD hint : {0u, 1u}) {
          std::unique_ptr<BYTE[]> block(new BYTE[n == 0 ? 1 : n]);
          std::memcpy(block.get(), stream.data(), n);
          DWORD length = static_cast<DWORD>(n);
          pm->ProcessData(block.get(), &length, TRUE, hint);
          ASSERT_LE(length, n);
        }
      }
    }
  }
}


}  // namespace
