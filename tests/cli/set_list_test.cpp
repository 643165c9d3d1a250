/*
 * Checks the lists written about a finished or growing set of volumes, in four kinds chosen by
 * file extension. A SetRecord collects path, size and duration for each volume, and FormatSetList
 * turns it into text relative to the directory passed last. The same two volumes go through all
 * kinds, so the differences in quoting, paths and times stand out.
 */
#include "cli/set_list.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kSecond = 90000;

// The apostrophe tests quoting, and the second path lies outside /rec, so it has to stay absolute
// where the first is shortened. Durations are in 90 kHz ticks, here 10.5 s and 4 s.
SetRecord TwoVolumes(bool complete) {
  SetRecord record;
  record.Add("/rec/it's.ts", 1000, true, 10 * kSecond + kSecond / 2);
  record.Add("/elsewhere/b.ts", 500, true, 4 * kSecond);
  record.complete = complete;
  return record;
}

// Case does not matter, and a dot in a directory name does not count as an extension, so
// "/a.m3u8/list" is unknown.
TEST(SetList, TheExtensionNamesTheKind) {
  struct Case {
    const char *path;
    bool known;
    SetListKind kind;
  } cases[] = {
      {"/a/rec.m3u8", true, SetListKind::kHls},   {"rec.CSV", true, SetListKind::kCsv},
      {"x.ffconcat", true, SetListKind::kFfconcat}, {"x.json", true, SetListKind::kJson},
      {"x.txt", false, SetListKind::kJson},       {"/a.m3u8/list", false, SetListKind::kJson},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    SetListKind kind = SetListKind::kJson;
    EXPECT_EQ(c.known, SetListKindOf(c.path, kind));
    if (c.known) {
      EXPECT_EQ(c.kind, kind);
    }
  }
}

TEST(SetList, AnHlsPlaylistEndsOnlyWhenTheSetIsComplete) {
  const std::string open = FormatSetList(SetListKind::kHls, TwoVolumes(false), "/rec");
  // 10.5 s rounds to 11: no #EXTINF may round above the target.
  EXPECT_NE(std::string::npos, open.find("#EXT-X-TARGETDURATION:11\n"));
  EXPECT_NE(std::string::npos, open.find("#EXTINF:10.500000,\nit's.ts\n#EXTINF:4.000000,\n/elsewhere/b.ts\n"));
  EXPECT_EQ(std::string::npos, open.find("#EXT-X-ENDLIST"));
  const std::string done = FormatSetList(SetListKind::kHls, TwoVolumes(true), "/rec");
  // The end tag with its newline is 15 characters, so this demands that it is the last thing in
  // the text. A player takes a playlist without it as still growing.
  EXPECT_EQ(done.size() - 15, done.rfind("#EXT-X-ENDLIST\n"));
}

TEST(SetList, AnHlsPlaylistOfMp4VolumesMapsEachOneAndRangesTheRest) {
  SetRecord record;
  record.Add("/rec/a.mp4", 1000, true, 10 * kSecond);
  // With initBytes set, the volume is split in two ranges: the map covers 300 bytes from 0, and
  // the media the remaining 1000 - 300 = 700 from 300. The second volume gives 800 - 290 = 510
  // from 290.
  record.volumes.back().initBytes = 300;
  record.Add("/rec/a.-vol-02.mp4", 800, true, 10 * kSecond);
  record.volumes.back().initBytes = 290;
  const std::string text = FormatSetList(SetListKind::kHls, record, "/rec");
  EXPECT_NE(std::string::npos, text.find("#EXT-X-VERSION:6\n"));
  EXPECT_NE(std::string::npos, text.find("#EXT-X-MAP:URI=\"a.mp4\",BYTERANGE=\"300@0\"\n#EXTINF:10.000000,\n"
                                         "#EXT-X-BYTERANGE:700@300\na.mp4\n"
                                         "#EXT-X-MAP:URI=\"a.-vol-02.mp4\",BYTERANGE=\"290@0\"\n#EXTINF:10.000000,\n"
                                         "#EXT-X-BYTERANGE:510@290\na.-vol-02.mp4\n"));
  // Transport stream volumes need neither, nor the version.
  const std::string plain = FormatSetList(SetListKind::kHls, TwoVolumes(true), "/rec");
  EXPECT_NE(std::string::npos, plain.find("#EXT-X-VERSION:3\n"));
  EXPECT_EQ(std::string::npos, plain.find("#EXT-X-MAP"));
  EXPECT_EQ(std::string::npos, plain.find("#EXT-X-BYTERANGE"));
}

TEST(SetList, CsvAndConcatTimesRunOnFromOneVolumeToTheNext) {
  // Each start is the sum of the durations before it: the second volume runs from 10.5 to 10.5 + 4
  // = 14.5.
  EXPECT_EQ("it's.ts,0.000000,10.500000,1000\n/elsewhere/b.ts,10.500000,14.500000,500\n",
            FormatSetList(SetListKind::kCsv, TwoVolumes(true), "/rec"));
  // Inside single quotes an apostrophe cannot be escaped, so the quote is closed, an escaped
  // apostrophe follows and the quote is opened again.
  EXPECT_EQ("ffconcat version 1.0\nfile 'it'\\''s.ts'\nduration 10.500000\nfile '/elsewhere/b.ts'\nduration 4.000000\n",
            FormatSetList(SetListKind::kFfconcat, TwoVolumes(true), "/rec"));
}

TEST(SetList, JsonGivesPathsBytesAndTimesAndLeavesUnknownTimesNull) {
  SetRecord record = TwoVolumes(true);
  // The false marks the time as unknown, so the 0 after it is not a real duration and must come
  // out as null.
  record.Add("/rec/\"c\".ts", 7, false, 0);
  const std::string json = FormatSetList(SetListKind::kJson, record, "/rec");
  EXPECT_NE(std::string::npos, json.find("{\"index\": 1, \"file\": \"/rec/it's.ts\", \"bytes\": 1000, \"start\": "
                                         "0.000000, \"end\": 10.500000, \"duration\": 10.500000}"));
  EXPECT_NE(std::string::npos, json.find("\"file\": \"/rec/\\\"c\\\".ts\", \"bytes\": 7, \"start\": null"));
  // A volume of unknown time still counts in the bytes, 1000 + 500 + 7 = 1507, but adds nothing to
  // the 14.5 s.
  EXPECT_NE(std::string::npos, json.find("\"complete\": true,\n  \"bytes\": 1507,\n  \"duration\": 14.500000\n}"));
}

}  // namespace
