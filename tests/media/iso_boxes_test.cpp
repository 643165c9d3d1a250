// The ISO box reader: headers of every size form, children behind lying
// sizes, the movie's tracks and defaults, and a fragment's first sample
// flags and decode times as the boxes give them.
#include "media/iso_boxes.h"

#include <gtest/gtest.h>

#include "tests/media/iso_builder.h"

namespace {

// Each row pairs raw bytes with the outcome expected of ReadIsoBoxHeader. A size counts its own
// header, so 24 means 8 bytes of header and 16 of payload. The last three columns matter only for
// kBox rows.
TEST(IsoBoxes, HeadersOfEverySizeFormAndWhatIsNoHeader) {
  const struct {
    const char *name;
    IsoBytes bytes;
    IsoHeaderRead read;
    uint64_t size;
    uint32_t headerBytes;
    // Set for a size field of 0. The size then stays 0, so a walk that adds it to its position
    // would not move on.
    bool toEnd;
  } cases[] = {
      {"32-bit size", {0, 0, 0, 24, 'm', 'o', 'o', 'f'}, IsoHeaderRead::kBox, 24, 8, false},
      {"64-bit size", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 1, 0, 0, 0, 0}, IsoHeaderRead::kBox, 1ull << 32, 16,
       false},
      {"size 0 runs to the end", {0, 0, 0, 0, 'm', 'd', 'a', 't'}, IsoHeaderRead::kBox, 0, 8, true},
      {"size below the header", {0, 0, 0, 7, 'f', 'r', 'e', 'e'}, IsoHeaderRead::kInvalid, 0, 0, false},
      {"64-bit size below its header", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 15},
       IsoHeaderRead::kInvalid, 0, 0, false},
      {"a type that is no text", {0, 0, 0, 16, 0x00, 0x01, 'a', 'b'}, IsoHeaderRead::kInvalid, 0, 0, false},
      {"cut inside the header", {0, 0, 0, 16, 'm', 'o'}, IsoHeaderRead::kShort, 0, 0, false},
      {"cut inside the 64-bit size", {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0}, IsoHeaderRead::kShort, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    IsoBoxHeader header;
    ASSERT_EQ(ReadIsoBoxHeader(c.bytes.data(), c.bytes.size(), &header), c.read);
    // After kShort or kInvalid the test asks nothing of the header's fields, so their zeros in the
    // table are only fillers.
    if (c.read != IsoHeaderRead::kBox) continue;
    EXPECT_EQ(header.size, c.size);
    EXPECT_EQ(header.headerBytes, c.headerBytes);
    EXPECT_EQ(header.toEnd, c.toEnd);
  }
}

// The payload is mfhd (16 bytes), traf (12), trun (12) and sdtp (10). The trun begins at offset 28
// with 22 bytes left, but claims 200, so the walk must end there without handing it over.
TEST(IsoBoxes, AChildWhoseSizeRunsPastItsContainerEndsTheWalk) {
  IsoBytes payload = Join({Box("mfhd", IsoBytes(8, 0)), Box("traf", IsoBytes(4, 0))});
  IsoBytes lying = Box("trun", IsoBytes(4, 0));
  // Sizes are big-endian, so byte 3 is the lowest one: this turns 12 into 200.
  lying[3] = 200;  // claims more than the payload holds
  payload = Join({payload, lying, Box("sdtp", IsoBytes(2, 0))});
  std::vector<std::string> seen;
  ForEachIsoChild(payload.data(), payload.size(), [&](uint32_t type, const uint8_t *, size_t) {
    // A type holds its four characters with the first in the top byte, so shifting by 24, 16, 8
    // and 0 gives back the text.
    seen.push_back(std::string{static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                               static_cast<char>(type >> 8), static_cast<char>(type)});
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"mfhd", "traf"}));
  const uint8_t *child = nullptr;
  size_t bytes = 0;
  // The sdtp is whole and lies inside the payload, but only the trun's size could lead to it, so
  // the search must fail as the walk does.
  EXPECT_FALSE(FindIsoChild(payload.data(), payload.size(), IsoType("sdtp"), &child, &bytes));
}

TEST(IsoBoxes, TheMovieGivesItsTracksAndTheTrexDefaults) {
  const IsoBytes init = InitSegment();
  IsoBoxHeader header;
  size_t at = 0;
  // Steps over the ftyp (24 bytes) and the free box (16) to the moov at 40. Without a moov, `at`
  // would reach the end of the data and the assertion below would fail.
  while (ReadIsoBoxHeader(init.data() + at, init.size() - at, &header) == IsoHeaderRead::kBox &&
         header.type != IsoType("moov")) {
    at += header.size;
  }
  ASSERT_LT(at, init.size());
  IsoMovie movie;
  // ReadIsoMovie takes the payload without its box header; 8 is right because Box writes a 32-bit
  // size unless told otherwise.
  ASSERT_TRUE(ReadIsoMovie(init.data() + at + 8, header.size - 8, &movie));
  EXPECT_TRUE(movie.fragmented);
  ASSERT_EQ(movie.tracks.size(), 2u);
  // This is the track's id, not its place in the vector: the video track is tracks[0]. Track()
  // looks up by id as well, which is why Track(3) is null with two tracks.
  EXPECT_EQ(movie.VideoTrack(), 1u);
  EXPECT_EQ(movie.tracks[0].timeScale, 12800u);
  EXPECT_EQ(movie.tracks[1].handler, IsoType("soun"));
  ASSERT_TRUE(movie.Track(1)->hasDefaults);
  EXPECT_EQ(movie.Track(1)->defaultFlags, kNonSyncFlags);
  EXPECT_EQ(movie.Track(2)->defaultDuration, 1024u);
  EXPECT_EQ(movie.Track(3), nullptr);
}

// Where the first sample's flags come from, and what the fragment shows.
TEST(IsoBoxes, TheFirstSampleFlagsComeFromTrunThenTfhdThenTrex) {
  IsoMovie movie;
  movie.fragmented = true;
  // Stands in for a parsed moov: id, handler, time scale, then the trex defaults of 512 ticks and
  // non-sync flags.
  movie.tracks.push_back({1, IsoType("vide"), 12800, true, 512, kNonSyncFlags});
  const struct {
    FlagsIn flagsIn;
    bool sync;
    // Differs from `sync` only in the trex row: there Fragment writes the wanted flags for the
    // first sample nowhere, so the non-sync default of the movie wins.
    bool expectSync;
  } cases[] = {
      {FlagsIn::kFirstSampleFlags, true, true},  {FlagsIn::kFirstSampleFlags, false, false},
      {FlagsIn::kSampleFlags, true, true},       {FlagsIn::kSampleFlags, false, false},
      {FlagsIn::kTfhdDefault, true, true},       {FlagsIn::kTfhdDefault, false, false},
      {FlagsIn::kTrexDefault, true, false},  // the trex says non-sync
  };
  for (const auto &c : cases) {
    // Gives each row its own number in a failure message: kTfhdDefault (2) with sync gives 5,
    // without it 4.
    SCOPED_TRACE(static_cast<int>(c.flagsIn) * 2 + c.sync);
    FragmentSpec spec;
    spec.sync = c.sync;
    spec.flagsIn = c.flagsIn;
    spec.decodeTime = 1ull << 33;  // needs the 64-bit tfdt
    spec.sequence = 7;
    const IsoBytes bytes = Fragment(spec);
    IsoFragment fragment;
    // The fragment starts with its moof, as no styp is asked for, so the first four bytes are the
    // moof's size. Taking 8 off both ends up with its payload alone and leaves the mdat out.
    ASSERT_TRUE(ReadIsoFragment(bytes.data() + 8, GetBE32Of(bytes) - 8, movie, &fragment));
    EXPECT_EQ(fragment.sequence, 7u);
    const IsoTrackFragment *video = fragment.Track(1);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->samples, 4u);
    ASSERT_TRUE(video->flagsKnown);
    EXPECT_EQ(IsIsoSyncSample(video->firstFlags), c.expectSync);
    ASSERT_TRUE(video->hasDecodeTime);
    EXPECT_EQ(video->decodeTime, 1ull << 33);
    // The distance from the first sample's decode time to the last one's: four samples have three
    // durations between them, 1536 ticks. Neither tfhd nor trun carries a duration here, so 512
    // comes from the trex.
    EXPECT_EQ(video->lastDecodeOffset, 3u * 512);  // trex durations
  }
}

TEST(IsoBoxes, TheLayoutOfAFilesFirstBytes) {
  const IsoBytes mdat = Box("mdat", IsoBytes(100, 0));
  const IsoBytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
  const IsoBytes fragmented = InitSegment();
  const IsoBytes faststart = Join({InitSegment(false), mdat});
  // No moov is in these bytes at all; meeting the mdat first is enough to settle the layout.
  const IsoBytes moovAtEnd = Join({ftyp, Box("free", IsoBytes(8, 0)), mdat});
  // The moov starts at 24 + 16 = 40, so 60 bytes end 20 bytes into it, ahead of its mvex. The same
  // segment in full is kFragmented, so the answer depends on how much of the moov is given.
  const IsoBytes cutInMoov(fragmented.begin(), fragmented.begin() + 60);
  const IsoBytes noFtyp = Join({mdat, ftyp});
  const struct {
    const char *name;
    // Refers to the byte vectors above, which must outlive the table.
    const IsoBytes &bytes;
    IsoLayout layout;
  } cases[] = {
      {"ftyp then a moov with mvex", fragmented, IsoLayout::kFragmented},
      {"a moov without mvex first", faststart, IsoLayout::kProgressive},
      {"the media data before any moov", moovAtEnd, IsoLayout::kProgressive},
      {"ftyp alone", ftyp, IsoLayout::kUndecided},
      {"bytes that end in the moov's tracks", cutInMoov, IsoLayout::kProgressive},
      {"no ftyp first", noFtyp, IsoLayout::kNotIso},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(IsoLayoutOf(c.bytes.data(), c.bytes.size()), c.layout) << c.name;
  }
}

// A trun whose samples carry no fields of their own claims any count in a
// few bytes: it is read at once, with the defaults.
TEST(IsoBoxes, ARunOfSamplesWithoutFieldsIsReadAtOnce) {
  IsoMovie movie;
  movie.tracks.push_back({1, IsoType("vide"), 12800, true, 512, kNonSyncFlags});
  // The flags 0x000004 announce only the first sample's flags, so the 0xFFFFFFFF samples take no
  // bytes of their own. Reading them one by one would mean over four billion steps.
  const IsoBytes traf = Box("traf", Join({Box("tfhd", FullBox(0x020000, {1})),
                                          Box("trun", FullBox(0x000004, {0xFFFFFFFF, kSyncFlags}))}));
  IsoFragment fragment;
  // The traf stands in for a moof's payload, so there is no header to skip here.
  ASSERT_TRUE(ReadIsoFragment(traf.data(), traf.size(), movie, &fragment));
  const IsoTrackFragment *video = fragment.Track(1);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->samples, 0xFFFFFFFFu);
  EXPECT_TRUE(IsIsoSyncSample(video->firstFlags));
  // The result, 2199023254528, needs 64-bit arithmetic; a 32-bit product would wrap.
  EXPECT_EQ(video->lastDecodeOffset, (0xFFFFFFFFull - 1) * 512);
}

}  // namespace
