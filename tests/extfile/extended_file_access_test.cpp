/*
 * Tests a file that spans several volumes on disk: seeking, reading, writing in place, resizing
 * and volume lookup. Most tests call Make first, which writes volumes holding one continuous byte
 * pattern and opens them as a set. A byte's expected value thus follows from its logical position
 * alone, and reads are checked against Pattern at that position. Tests that need a newly created
 * set use OpenForWriting instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "tests/extfile/fault_predicate.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

std::string Pattern(int64_t start, int64_t length) {
  std::string bytes(static_cast<size_t>(length), '\0');
  // The values run 0, 13, 26 and so on, and repeat only every 253 bytes, as 13 and 253 share no
  // factor. 1 MiB is no multiple of 253 (it leaves 144), so a read from the same offset in the
  // wrong volume shows up as a mismatch.
  for (int64_t i = 0; i < length; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((start + i) * 13 % 253);
  return bytes;
}

// A set of volumes of the given logical lengths, laid out on disk and opened
// for reading and writing without being recreated.
class VolumeSet : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }

  // Takes at most four lengths, one for each name in the table.
  void Make(const std::vector<int64_t> &lengths) {
    const char *names[] = {"movie.mpg", "movie.-vol-02.mpg", "movie.-vol-03.mpg", "movie.-vol-04.mpg"};
    int64_t start = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
      ASSERT_TRUE(WriteWholeFile(dir.File(names[i]), Pattern(start, lengths[i])));
      // The next volume continues the pattern where this one stops.
      start += lengths[i];
    }
    total = start;
    // OPEN_EXISTING keeps the bytes just written. Only the first name is passed; the count below
    // checks that the other volumes were found from it.
    ASSERT_TRUE(file.Open(CHeapString(dir.File("movie.mpg").c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, 0, nullptr, 0));
    ASSERT_EQ(file.VolumeCount(), static_cast<int32_t>(lengths.size()));
  }

  TempDir dir;
  CFaultyExtendedFile file;
  int64_t total = 0;
};

}  // namespace

TEST_F(VolumeSet, ReadCrossesVolumesAndStopsAtTheEnd) {
  Make({10 * kMiB, 10 * kMiB, 5 * kMiB});
  int64_t result = 0;
  ASSERT_TRUE(file.SetPosition(15 * kMiB, &result, FILE_BEGIN));
  EXPECT_EQ(result, 15 * kMiB);
  // Volume indexes start at zero: 15 MiB lies in the second file, which covers 10 to 20 MiB.
  EXPECT_EQ(file.ReadVolume(), 1);
  std::string buffer(10 * kMiB, '\0');
  DWORD read = 0;
  // Takes 5 MiB from volume 1 and 5 MiB from volume 2, ending exactly at the 25 MiB total.
  ASSERT_TRUE(file.Read(buffer.data(), static_cast<DWORD>(buffer.size()), &read));
  EXPECT_EQ(read, 10u * kMiB);
  EXPECT_TRUE(buffer == Pattern(15 * kMiB, 10 * kMiB));
  EXPECT_EQ(file.ReadVolume(), 2);
  EXPECT_FALSE(file.Read(buffer.data(), 1, &read));  // the logical end
  EXPECT_EQ(read, 0u);
}

TEST_F(VolumeSet, SeekOriginsAndTheirResults) {
  Make({10 * kMiB, 10 * kMiB, 5 * kMiB});
  // From FILE_END the sign of the distance is ignored and the result is the distance from the end:
  // 100 and -100 both land at total - 100 and report 100. From FILE_CURRENT the result is the
  // distance really moved. Targets before the start are clamped to 0.
  struct Case {
    int64_t distance;
    DWORD origin;
    int64_t target;
    int64_t result;
  } cases[] = {
      {100, FILE_END, total - 100, 100},
      {-100, FILE_END, total - 100, 100},
      {total + 5, FILE_END, 0, total},
      {-5, FILE_BEGIN, 0, 0},
      {12 * kMiB, FILE_BEGIN, 12 * kMiB, 12 * kMiB},
      {-(12 * kMiB + 1), FILE_CURRENT, 0, -(12 * kMiB)},
      {3 * kMiB, FILE_CURRENT, 3 * kMiB, 3 * kMiB},
  };
  // The order matters, since the FILE_CURRENT cases start where the case before them stopped: from
  // 12 MiB, going back 12 MiB + 1 stops at 0 and reports -12 MiB, and the last case then moves on
  // from 0.
  for (const Case &c : cases) {
    int64_t result = 0;
    EXPECT_TRUE(file.SetPosition(c.distance, &result, c.origin)) << c.distance << " " << c.origin;
    EXPECT_EQ(file.ReadPosition(), c.target) << c.distance << " " << c.origin;
    EXPECT_EQ(file.WritePosition(), c.target);
    EXPECT_EQ(result, c.result) << c.distance << " " << c.origin;
  }
  EXPECT_EQ(file.LogicalSize(), total);
  EXPECT_EQ(file.CurrentWriteMode(), static_cast<DWORD>(kWriteAppendOnly));
}

TEST_F(VolumeSet, SeekPastTheEndGrowsTheLogicalSizeOnly) {
  Make({10 * kMiB, 10 * kMiB, 5 * kMiB});
  ASSERT_TRUE(file.SetPosition(total + 1000, nullptr, FILE_BEGIN));
  EXPECT_EQ(file.LogicalSize(), total + 1000);
  EXPECT_EQ(file.ReadVolume(), 2);
  EXPECT_EQ(file.CurrentWriteMode(), static_cast<DWORD>(kWriteAnywhere));
  EXPECT_EQ(FileSize(dir.File("movie.-vol-03.mpg")), 5 * kMiB);
  // The last volume's length includes the gap, 5 MiB + 1000, although its file on disk is still 5
  // MiB.
  EXPECT_EQ(file.GetVolumeLength(2), file.LogicalSize() - file.GetVolumeStart(2));
}

TEST_F(VolumeSet, FailedSeekReportsItAndLeavesTheSetUsable) {
  Make({10 * kMiB, 5 * kMiB});
  // Zero makes the very next seek fail; the second SetPosition must then succeed without the test
  // resetting anything.
  file.faults.seeksBeforeFailure = 0;
  EXPECT_FALSE(file.SetPosition(5 * kMiB, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEEK));
  ASSERT_TRUE(file.SetPosition(12 * kMiB, nullptr, FILE_BEGIN));
  std::string buffer(4, '\0');
  DWORD read = 0;
  ASSERT_TRUE(file.Read(buffer.data(), 4, &read));
  EXPECT_EQ(buffer, Pattern(12 * kMiB, 4));
}

TEST_F(VolumeSet, ReadFollowsTheReadCursorAfterAWrite) {
  Make({10 * kMiB, 5 * kMiB});
  ASSERT_TRUE(file.SetPosition(11 * kMiB, nullptr, FILE_BEGIN));
  DWORD count = 0;
  ASSERT_TRUE(file.Write("ZZZZ", 4, &count, 0, FALSE, 0));  // moves the shared file pointer
  std::string buffer(8, '\0');
  ASSERT_TRUE(file.Read(buffer.data(), 8, &count));
  // SetPosition put both cursors at 11 MiB and the write advanced only its own, so the read starts
  // with the four new bytes and goes on with the old pattern behind them.
  EXPECT_EQ(buffer, "ZZZZ" + Pattern(11 * kMiB + 4, 4));
}

TEST_F(VolumeSet, ReadVolumeAtStaysInsideTheVolume) {
  Make({10 * kMiB, 5 * kMiB});
  ASSERT_TRUE(file.SetPosition(3, nullptr, FILE_BEGIN));
  std::string buffer(16, '\0');
  // Starts at a nonzero value so that the zero checked below must come from the call.
  DWORD read = 9;
  ASSERT_TRUE(file.ReadVolumeAt(1, 5 * kMiB, buffer.data(), 16, &read));
  EXPECT_EQ(read, 0u);  // at the volume's end: nothing to read
  // Offsets count from the volume's own start. One byte past its end is an error, unlike the end
  // itself, and so is index 2 in a set of two.
  EXPECT_FALSE(file.ReadVolumeAt(1, 5 * kMiB + 1, buffer.data(), 16, &read));
  EXPECT_FALSE(file.ReadVolumeAt(2, 0, buffer.data(), 16, &read));
  ASSERT_TRUE(file.ReadVolumeAt(1, 100, buffer.data(), 16, &read));
  EXPECT_EQ(buffer, Pattern(10 * kMiB + 100, 16));
  // Rewriting in place changes neither cursor nor size.
  DWORD written = 0;
  ASSERT_TRUE(file.WriteVolumeAt(0, 0, "HEAD", 4, &written));
  EXPECT_EQ(file.ReadPosition(), 3);
  EXPECT_EQ(file.LogicalSize(), 15 * kMiB);
  ASSERT_TRUE(file.Read(buffer.data(), 4, &read));
  // The cursor still stands at 3, so the read gets the last letter of HEAD and then pattern bytes
  // 4 to 6.
  EXPECT_EQ(buffer.substr(0, 4), "D" + Pattern(4, 3));
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")).substr(0, 4), "HEAD");
}

TEST_F(VolumeSet, ShrinkingDeletesTheVolumesBehindTheCut) {
  Make({2 * kMiB, 2 * kMiB, 2 * kMiB, 2 * kMiB});
  ASSERT_TRUE(file.SetSize(4 * kMiB));  // exactly the start of volume 2
  // The volume that starts at the cut stays as an empty file and still counts; only the one behind
  // it is deleted.
  EXPECT_EQ(file.VolumeCount(), 3);
  EXPECT_EQ(FileSize(dir.File("movie.-vol-03.mpg")), 0);
  EXPECT_FALSE(FileExists(dir.File("movie.-vol-04.mpg")));
  EXPECT_EQ(file.LogicalSize(), 4 * kMiB);
  EXPECT_EQ(file.CurrentWriteMode(), static_cast<DWORD>(kWriteUnaware));
  EXPECT_EQ(file.StreamFormat(), 0u);
  EXPECT_EQ(file.ReadPosition(), 0);
  // Cutting inside the last volume.
  ASSERT_TRUE(file.SetSize(3 * kMiB + 10));
  // The first volume keeps its 2 MiB, which leaves 1 MiB + 10 for the second. The empty third
  // volume now drops out of the count.
  EXPECT_EQ(FileSize(dir.File("movie.-vol-02.mpg")), kMiB + 10);
  EXPECT_EQ(file.VolumeCount(), 2);
}

TEST_F(VolumeSet, GrowingFillsVolumesUpToTheBoundary) {
  // Created, so that the set may make new volumes.
  ASSERT_TRUE(OpenForWriting(file, dir.File("movie.mpg")));
  std::string first = Pattern(0, kMiB);
  DWORD count = 0;
  ASSERT_TRUE(file.Write(first.data(), static_cast<DWORD>(kMiB), &count, 0, FALSE, 0));
  file.SetBoundary(kMinimumBoundary);
  // Growth fills the first volume up to the boundary and puts the remaining 5 MiB into a new
  // second one.
  int64_t newSize = kMinimumBoundary + 5 * kMiB;
  ASSERT_TRUE(file.SetSize(newSize));
  EXPECT_EQ(file.LogicalSize(), newSize);
  EXPECT_EQ(file.VolumeCount(), 2);
  EXPECT_EQ(FileSize(dir.File("movie.mpg")), kMinimumBoundary);
  EXPECT_EQ(FileSize(dir.File("movie.-vol-02.mpg")), 5 * kMiB);
  // The stored bytes are kept; the grown part reads as zeros.
  std::string head(16, '\0');
  DWORD read = 0;
  // No seek comes first: the resize must leave the read cursor at 0.
  ASSERT_TRUE(file.Read(head.data(), 16, &read));
  EXPECT_EQ(head, Pattern(0, 16));
  // Writes after a resize keep opening volumes as the set was opened.
  ASSERT_TRUE(file.SetPosition(0, nullptr, FILE_END));
  std::string block(8 * kMiB, 'w');
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  EXPECT_EQ(written, block.size());
  EXPECT_EQ(file.LogicalSize(), newSize + 8 * kMiB);
}

TEST_F(VolumeSet, ReadOfANewSetFails) {
  CUtilExtendedFile fresh;
  ASSERT_TRUE(OpenForWriting(fresh, dir.File("new.mpg")));
  char buffer[4];
  // Preset to nonzero, so the check shows that a failed read also clears the count.
  DWORD read = 5;
  EXPECT_FALSE(fresh.Read(buffer, 4, &read));
  EXPECT_EQ(read, 0u);
}

TEST_F(VolumeSet, FindVolumeAndStarts) {
  Make({10 * kMiB, 10 * kMiB, 5 * kMiB});
  struct Case {
    int64_t position;
    int32_t volume;
  } cases[] = {{-1, 0}, {0, 0}, {10 * kMiB - 1, 0}, {10 * kMiB, 1}, {20 * kMiB, 2}, {total + 100, 2}};
  // Each boundary position belongs to the volume that starts there: 10 MiB - 1 is in volume 0, 10
  // MiB in volume 1. Positions outside the set are clamped to the first or last volume.
  for (const Case &c : cases) EXPECT_EQ(file.FindVolume(c.position), c.volume) << c.position;
  // An index past the last volume answers with the last one's start, 20 MiB.
  EXPECT_EQ(file.GetVolumeStart(7), 20 * kMiB);
  EXPECT_EQ(file.GetVolumeLength(2), 5 * kMiB);
  ASSERT_TRUE(file.Close());
  // With no volumes left the lookup answers -1 instead of clamping.
  EXPECT_EQ(file.FindVolume(5), -1);
  EXPECT_EQ(file.GetVolumeLength(0), 0);
  CHeapString name;
  file.GetFileName(name);
  EXPECT_STREQ(name.Text(), "");  // a closed set has no name
}
