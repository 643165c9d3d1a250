#include "extfile/volume_name.h"

#include <gtest/gtest.h>

#include <string>

// Every name maps to its set and index, and the set's names give it back.
TEST(VolumeName, NamesAndTheirSetsRoundTrip) {
  struct Case {
    const char *file;
    const char *base;
    const char *extension;
    int32_t index;
  } cases[] = {
      {"/r/movie.mpg", "/r/movie", "mpg", 0},
      {"/r/movie.-vol-02.mpg", "/r/movie", "mpg", 1},
      {"/r/movie.-vol-100.mpg", "/r/movie", "mpg", 99},
      {"/r/my.movie.mpg", "/r/my.movie", "mpg", 0},
      {"/r/my.movie.-vol-03.mpg", "/r/my.movie", "mpg", 2},
      // A name without an extension: no trailing dot, the label last.
      {"/r/movie", "/r/movie", "", 0},
      {"/r/movie.-vol-02", "/r/movie", "", 1},
      {"movie.-vol-12", "movie", "", 11},
      {"/r.d/movie", "/r.d/movie", "", 0},
  };
  for (const Case &c : cases) {
    VolumeSetName set;
    EXPECT_EQ(ParseVolumeName(c.file, set), c.index) << c.file;
    EXPECT_EQ(set.base, c.base) << c.file;
    EXPECT_EQ(set.extension, c.extension) << c.file;
    EXPECT_EQ(MakeVolumeName(set, c.index), c.file) << c.file;
  }
}

TEST(VolumeName, LaterVolumesOfASet) {
  struct Case {
    VolumeSetName set;
    int32_t index;
    const char *name;
  } cases[] = {
      {{"/r/movie", "mpg"}, 0, "/r/movie.mpg"},     {{"/r/movie", "mpg"}, 1, "/r/movie.-vol-02.mpg"},
      {{"/r/movie", "mpg"}, 8, "/r/movie.-vol-09.mpg"}, {{"/r/movie", "mpg"}, 511, "/r/movie.-vol-512.mpg"},
      {{"/r/movie", ""}, 0, "/r/movie"},            {{"/r/movie", ""}, 1, "/r/movie.-vol-02"},
      // A bad label's -1 names the first volume.
      {{"/r/movie", "mpg"}, -1, "/r/movie.mpg"},
  };
  for (const Case &c : cases) EXPECT_EQ(MakeVolumeName(c.set, c.index), c.name) << c.name;
}

TEST(VolumeName, BadLabelsAreMinusOne) {
  for (const char *file : {"movie.-vol-00.mpg", "movie.-vol-xy.mpg", "movie.-vol-00", "movie.-vol--4.mpg"}) {
    VolumeSetName set;
    EXPECT_EQ(ParseVolumeName(file, set), -1) << file;
    EXPECT_EQ(set.base, "movie") << file;
  }
}

// An extension that merely contains the label text is an extension.
TEST(VolumeName, AnExtensionIsALabelOnlyWhenItStartsWithIt) {
  VolumeSetName set;
  EXPECT_EQ(ParseVolumeName("clip.x-vol-03", set), 0);
  EXPECT_EQ(set.base, "clip");
  EXPECT_EQ(set.extension, "x-vol-03");
}
