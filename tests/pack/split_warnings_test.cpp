/*
 * Checks how noted split warnings are thinned out before they are shown. Warnings are queued with
 * a stream offset, and a take turns the offsets into volumes through the function passed to it, so
 * the volume rule works on the volumes known at that moment. What is held back is collected
 * separately as one count per kind. The tests share no state: each builds its own collector and
 * relies on the order of notes, takes and resets.
 */
#include "pack/split_warnings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Volumes of 1000 bytes each.
int32_t VolumeOf(int64_t offset) { return static_cast<int32_t>(offset / 1000); }

TEST(SplitWarnings, OfOneKindOnlyTheFirstOfEachVolumeIsShownAndTheRestCountedAtTheEnd) {
  CSplitWarnings warnings;
  warnings.Note(SplitWarningKind::kCutBySize, 100, "first");
  warnings.Note(SplitWarningKind::kCutBySize, 200, "same volume");
  warnings.Note(SplitWarningKind::kChunkResync, 300, "other kind");
  // Offset 200 falls in volume 0 like offset 100, so it is held back; the resync at 300 is in that
  // volume too but passes, since kinds are tracked separately.
  std::vector<SplitWarning> shown = warnings.Take(VolumeOf);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].what, "first");
  EXPECT_EQ(shown[0].volume, 0);
  EXPECT_EQ(shown[0].offset, 100);
  EXPECT_EQ(shown[1].kind, SplitWarningKind::kChunkResync);
  // A later write in the same volume, then one in the next volume.
  warnings.Note(SplitWarningKind::kCutBySize, 900, "later, same volume");
  EXPECT_TRUE(warnings.Take(VolumeOf).empty());
  warnings.Note(SplitWarningKind::kCutBySize, 1500, "next volume");
  shown = warnings.Take(VolumeOf);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].volume, 1);

  const std::vector<SplitWarning> counts = warnings.TakeHeldBack();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].kind, SplitWarningKind::kCutBySize);
  // The notes at 200 and 900 make the two; offset, volume and text come from the later one. The
  // resync kind had nothing held back and so has no entry.
  EXPECT_EQ(counts[0].heldBack, 2u);
  EXPECT_EQ(counts[0].offset, 900);
  EXPECT_EQ(counts[0].volume, 0);
  EXPECT_EQ(counts[0].what, "later, same volume");
  EXPECT_TRUE(warnings.TakeHeldBack().empty()) << "the counts start again";
}

TEST(SplitWarnings, AFloodWithinOneWriteIsBoundedAndCounted) {
  CSplitWarnings warnings;
  const size_t flood = CSplitWarnings::kPendingLimit * 4;
  for (size_t i = 0; i < flood; ++i) {
    // A new volume for each, so that none is held back by the volume rule.
    warnings.Note(SplitWarningKind::kOffKeyStart, static_cast<int64_t>(i) * 1000, "flood");
  }
  EXPECT_EQ(warnings.Take(VolumeOf).size(), CSplitWarnings::kPendingLimit);
  const std::vector<SplitWarning> counts = warnings.TakeHeldBack();
  ASSERT_EQ(counts.size(), 1u);
  // Warnings dropped for lack of room still enter the count: of four times the limit, three times
  // the limit are reported here.
  EXPECT_EQ(counts[0].heldBack, flood - CSplitWarnings::kPendingLimit);
}

TEST(SplitWarnings, CutsBySizeOfAnInputThatCannotBeFollowedAreThatWarningAlone) {
  CSplitWarnings warnings;
  warnings.Note(SplitWarningKind::kCutBySize, 50, "before the loss");
  warnings.Note(SplitWarningKind::kUnfollowable, 60, "lost");
  // Offset 1500 lies in volume 1, where no cut was shown yet, so only the preceding loss can
  // suppress it.
  warnings.Note(SplitWarningKind::kCutBySize, 1500, "after the loss");
  const std::vector<SplitWarning> shown = warnings.Take(VolumeOf);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].what, "before the loss");
  EXPECT_EQ(shown[1].kind, SplitWarningKind::kUnfollowable);
  // Cuts after the loss are not counted either.
  EXPECT_TRUE(warnings.TakeHeldBack().empty());
  // A new stream follows its own input again.
  warnings.Reset();
  warnings.Note(SplitWarningKind::kCutBySize, 2500, "new stream");
  EXPECT_EQ(warnings.Take(VolumeOf).size(), 1u);
}

TEST(SplitWarnings, AWarningInAWriteTakesTheWritesOriginAndResetForgetsWhatWasShown) {
  CSplitWarnings warnings;
  warnings.SetWriteOrigin(4000);
  warnings.NoteInWrite(SplitWarningKind::kCutBySize, 250, "in the write");
  std::vector<SplitWarning> shown = warnings.Take(VolumeOf);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].offset, 4250);
  EXPECT_EQ(shown[0].volume, 4);
  warnings.Reset();
  // 4300 is in volume 4, as 4250 was; without the reset it would be held back.
  warnings.Note(SplitWarningKind::kCutBySize, 4300, "same volume, next set");
  EXPECT_EQ(warnings.Take(VolumeOf).size(), 1u);
}

TEST(SplitWarnings, EveryKindHasAStableNameAndUnknownNumbersAreRefused) {
  struct Row {
    uint32_t number;
    const char *name;
  } rows[] = {{1, "cut-by-size"}, {2, "chunk-resync"}, {3, "unfollowable"},
              {4, "off-sync-start"}, {5, "off-key-start"}, {6, "index-room"}, {0, "warning"}, {7, "warning"}};
  for (const Row &row : rows) EXPECT_STREQ(SplitWarningKindName(row.number), row.name) << row.number;
  CSplitWarnings warnings;
  warnings.Note(static_cast<SplitWarningKind>(9), 0, "no such kind");
  EXPECT_TRUE(warnings.Take(VolumeOf).empty());
}

}  // namespace
