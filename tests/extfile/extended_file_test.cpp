/*
 * Runs sets of volume files through real files in a temporary directory and checks both what the
 * object reports and what lies on disk. A test opens a set, usually lowers its boundary so that a
 * few megabytes cause a roll-over, writes, and then compares volume counts, names, sizes and
 * bytes. Roll-overs come at the end of a write, so the tests expect the next volume to exist
 * already, and to be empty, when Write returns. Small subclasses stand in where a test needs
 * stream hooks, and the fault-injecting class where it needs a failing open or a short write.
 */
#include "extfile/extended_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/extfile/fault_predicate.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"
#include "tests/testing/test_platform.h"

namespace {

// The test framework builds a new fixture for each test, so the tests can all use names such as
// movie.mpg without meeting each other's files. File objects declared in a test body are destroyed
// before the fixture, and so before its directory member.
class ExtendedFile : public ::testing::Test {
 protected:
  // Runs before the test body, so a file object built there finds the isolated registry already in
  // place.
  void SetUp() override { UseIsolatedRegistry(); }

  std::string Name(const std::string &file) const { return dir.File(file); }

  // Bytes whose value tells their logical position.
  static std::vector<BYTE> Pattern(int64_t start, size_t length) {
    std::vector<BYTE> bytes(length);
    // The values repeat every 251 bytes, which is no divisor of a 64 KiB or 8 MiB step, so data
    // stored at the wrong offset shows up. Position 0 gives 0, position 1 gives 7, and position 8
    // MiB gives 61, because 8388608 leaves 188 over 251 and 188 * 7 leaves 61.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<BYTE>((start + static_cast<int64_t>(i)) * 7 % 251);
    return bytes;
  }

  TempDir dir;
};

constexpr DWORD k64K = 64 * 1024;

}  // namespace

TEST_F(ExtendedFile, VolumeNamesCarryTheLabel) {
  CUtilExtendedFile file;
  EXPECT_EQ(file.ParseVolumeName(CHeapString(Name("movie.mpg").c_str()), TRUE), 0);
  // The label is the index plus one, padded to at least two digits: index 1 gives 02, index 98
  // gives 99, and index 99 grows to 100. Index 0 carries no label at all.
  struct Case {
    int32_t index;
    const char *name;
  } cases[] = {{0, "movie.mpg"}, {1, "movie.-vol-02.mpg"}, {2, "movie.-vol-03.mpg"},
               {98, "movie.-vol-99.mpg"}, {99, "movie.-vol-100.mpg"}};
  for (const Case &c : cases) {
    CHeapString name;
    file.GetVolumeName(c.index, name);
    EXPECT_EQ(std::string(name.Text()), Name(c.name));
  }
  // Once the set's name is known, storing another one is refused.
  EXPECT_EQ(file.ParseVolumeName(CHeapString(Name("other.avi").c_str()), TRUE), -1);
}

// The number returned is the zero-based index, so label 03 gives 2 and a name without a label
// gives 0. A label of 00 or one that is not a number gives -1, yet the label is still cut out of
// the name of volume 0. A dot elsewhere in the name, as in my.movie.mpg, is left alone.
TEST_F(ExtendedFile, ParseVolumeNameReadsTheLabel) {
  struct Case {
    const char *file;
    int32_t number;
    const char *volume0;
  } cases[] = {
      {"movie.-vol-03.mpg", 2, "movie.mpg"}, {"my.movie.mpg", 0, "my.movie.mpg"},
      {"movie.-vol-00.mpg", -1, "movie.mpg"}, {"movie.-vol-xy.mpg", -1, "movie.mpg"},
      {"clip.avi", 0, "clip.avi"},
  };
  for (const Case &c : cases) {
    // A new object for each case, since a set whose name is known refuses another.
    CUtilExtendedFile file;
    EXPECT_EQ(file.ParseVolumeName(CHeapString(Name(c.file).c_str()), TRUE), c.number) << c.file;
    CHeapString name;
    file.GetVolumeName(0, name);
    EXPECT_EQ(std::string(name.Text()), Name(c.volume0)) << c.file;
  }
}

// A refused value still changes the boundary: 0 selects the default, while 5 and -7 are raised to
// the minimum. The return value tells whether the value was taken as given, not whether anything
// was stored.
TEST_F(ExtendedFile, BoundaryRulesWhileClosed) {
  struct Case {
    int64_t value;
    BOOL accepted;
    int64_t stored;
  } cases[] = {
      {0, FALSE, kDefaultBoundary},          {5, FALSE, kMinimumBoundary},
      {-7, FALSE, kMinimumBoundary},         {kMinimumBoundary, TRUE, kMinimumBoundary},
      {8LL << 30, TRUE, 8LL << 30},          {kDefaultBoundary, TRUE, kDefaultBoundary},
  };
  CUtilExtendedFile file;
  EXPECT_EQ(file.Boundary(), kDefaultBoundary);
  // The cases share one object, so each also checks that the value before it leaves no trace.
  for (const Case &c : cases) {
    EXPECT_EQ(file.SetBoundary(c.value), c.accepted) << c.value;
    EXPECT_EQ(file.Boundary(), c.stored) << c.value;
  }
}

TEST_F(ExtendedFile, BoundaryRulesWhileOpenFollowExtendedAccess) {
  CUtilExtendedFile file;
  DWORD off = 0;
  // Has to come before the open, because the access is settled there and the boundary rules below
  // depend on it.
  ASSERT_EQ(file.SetParameter(kParamExtendedAccess, &off), S_OK);
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  ASSERT_EQ(file.ExtendedAccess(), 0u);  // not asked for: the file system is not consulted
  // The same 8 GiB that a closed set accepts is refused here, and the boundary in force stays.
  EXPECT_FALSE(file.SetBoundary(8LL << 30));
  EXPECT_EQ(file.Boundary(), kDefaultBoundary);
  EXPECT_FALSE(file.SetBoundary(0));
  EXPECT_EQ(file.Boundary(), kDefaultBoundary);
  EXPECT_TRUE(file.SetBoundary(100 << 20));
  EXPECT_EQ(file.Boundary(), 100 << 20);
  // A negative value is refused as on a closed set, but the 100 MiB set just before is still
  // replaced by the minimum.
  EXPECT_FALSE(file.SetBoundary(-1));
  EXPECT_EQ(file.Boundary(), kMinimumBoundary);
}

TEST_F(ExtendedFile, SetsRollOverAfterOneHundredElevenCommits) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  // Set before the first byte is written, so that volume 0 already follows the small boundary.
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(k64K, 0x5A);
  const int writes = 300;
  for (int i = 0; i < writes; ++i) {
    DWORD written = 0;
    ASSERT_TRUE(file.Write(block.data(), k64K, &written, 0, TRUE, 0)) << i;
    ASSERT_EQ(written, k64K);
  }
  // 300 = 111 + 111 + 78.
  ASSERT_EQ(file.VolumeCount(), 3);
  EXPECT_EQ(FileSize(Name("movie.mpg")), 111LL * k64K);
  EXPECT_EQ(FileSize(Name("movie.-vol-02.mpg")), 111LL * k64K);
  EXPECT_EQ(FileSize(Name("movie.-vol-03.mpg")), 78LL * k64K);
  EXPECT_EQ(file.LogicalSize(), static_cast<int64_t>(writes) * k64K);
  // A volume starts where the ones before it end: volume 1 at 111 * 65536 = 7274496, volume 2 at
  // twice that, 14548992.
  EXPECT_EQ(file.GetVolumeStart(1), 111LL * k64K);
  EXPECT_EQ(file.GetVolumeStart(2), 222LL * k64K);
  EXPECT_TRUE(file.Close());
}

TEST_F(ExtendedFile, NewVolumeNameIsKnownRightAfterTheRollOver) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(8 << 20, 1);  // 8 MiB: less than twice its size is left
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  ASSERT_EQ(file.VolumeCount(), 2);
  CHeapString name;
  file.GetVolumeName(1, name);
  EXPECT_EQ(std::string(name.Text()), Name("movie.-vol-02.mpg"));
  // The file is already created when Write returns, although it holds nothing yet.
  EXPECT_TRUE(FileExists(name.Text()));
  EXPECT_EQ(FileSize(name.Text()), 0);
}

// A name without an extension: the volumes carry no trailing dot, a reopened
// set is found again, and resizing deletes the cut volumes by those names.
TEST_F(ExtendedFile, ANameWithoutExtensionGetsNoTrailingDot) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(8 << 20, 1);
  DWORD written = 0;
  // Each 8 MiB block fills one volume and opens the next, so two writes leave two full volumes and
  // an empty third.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  ASSERT_EQ(file.VolumeCount(), 3);
  CHeapString name;
  file.GetFileName(name);
  EXPECT_EQ(std::string(name.Text()), Name("movie"));
  EXPECT_EQ(FileSize(Name("movie")), 8LL << 20);
  EXPECT_EQ(FileSize(Name("movie.-vol-02")), 8LL << 20);
  EXPECT_TRUE(FileExists(Name("movie.-vol-03")));
  // Where the file system drops a trailing dot, asking for "movie." would find "movie" itself, so
  // the check means something only where such names stay distinct.
  if (FileNamesKeepATrailingDot()) {
    for (const char *dotted : {"movie.", "movie.-vol-02.", "movie.-vol-03."}) EXPECT_FALSE(FileExists(Name(dotted))) << dotted;
  }
  // The new end, 4 MiB, lies inside volume 0, so that file is shortened and both later ones have
  // to go.
  ASSERT_TRUE(file.SetSize(4LL << 20));
  EXPECT_FALSE(FileExists(Name("movie.-vol-02")));
  EXPECT_FALSE(FileExists(Name("movie.-vol-03")));
  ASSERT_TRUE(file.Close());
  // Written by hand after the close, so the second object can learn of this volume only from the
  // names on disk.
  ASSERT_TRUE(WriteWholeFile(Name("movie.-vol-02"), "more"));
  CUtilExtendedFile again;
  // Opened by its label, the set is still found from volume 0 on: 4 MiB there plus the 4 bytes of
  // "more".
  ASSERT_TRUE(again.Open(CHeapString(Name("movie.-vol-02").c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr, 0));
  EXPECT_EQ(again.VolumeCount(), 2);
  EXPECT_EQ(again.LogicalSize(), (4LL << 20) + 4);
}

TEST_F(ExtendedFile, EmptyWriteNeverRollsOver) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(kMinimumBoundary, 1);  // fills the volume to its boundary
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  ASSERT_EQ(file.VolumeCount(), 2);
  // The set has already rolled over once, to an empty volume 1. A write of no bytes must report 0
  // and add no third volume.
  ASSERT_TRUE(file.Write(block.data(), 0, &written, 0, TRUE, 0));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(file.VolumeCount(), 2);
}

TEST_F(ExtendedFile, CreateAlwaysDeletesTheOldSetUpToTheFirstGap) {
  for (const char *name : {"movie.mpg", "movie.-vol-02.mpg", "movie.-vol-03.mpg"}) {
    ASSERT_TRUE(WriteWholeFile(Name(name), "old"));
  }
  {
    // The inner scope closes this set at its end, before the files are written again for the
    // second half.
    CUtilExtendedFile file;
    ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
    EXPECT_EQ(file.VolumeCount(), 1);
    EXPECT_EQ(FileSize(Name("movie.mpg")), 0);
    EXPECT_FALSE(FileExists(Name("movie.-vol-02.mpg")));
    EXPECT_FALSE(FileExists(Name("movie.-vol-03.mpg")));
  }
  ASSERT_TRUE(WriteWholeFile(Name("movie.mpg"), "old"));
  // Volume 1 is absent this time. The search for old volumes stops at that gap, so volume 2 is not
  // seen as part of the set and keeps its content.
  ASSERT_TRUE(WriteWholeFile(Name("movie.-vol-03.mpg"), "old"));
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  EXPECT_EQ(FileSize(Name("movie.mpg")), 0);
  EXPECT_EQ(ReadWholeFile(Name("movie.-vol-03.mpg")), "old");
}

TEST_F(ExtendedFile, OpeningALabelledNameCreatesTheLowerVolumes) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.-vol-03.mpg")));
  // Label 03 means index 2, so volumes 0 and 1 are created empty to leave no gap below it, and
  // writing begins in volume 2.
  EXPECT_EQ(file.VolumeCount(), 3);
  EXPECT_EQ(file.WriteVolume(), 2);
  DWORD written = 0;
  ASSERT_TRUE(file.Write("abc", 3, &written, 0, TRUE, 0));
  EXPECT_EQ(FileSize(Name("movie.mpg")), 0);
  EXPECT_EQ(FileSize(Name("movie.-vol-02.mpg")), 0);
  EXPECT_EQ(ReadWholeFile(Name("movie.-vol-03.mpg")), "abc");
  CHeapString first;
  file.GetFileName(first);
  EXPECT_EQ(std::string(first.Text()), Name("movie.mpg"));
}

TEST_F(ExtendedFile, ReopeningAnExistingSetContinuesAtItsEnd) {
  {
    // The scope ends the first set, leaving 8 MiB in volume 0 and 4 bytes in volume 1 for the
    // reopen.
    CUtilExtendedFile file;
    ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
    file.SetBoundary(kMinimumBoundary);
    std::vector<BYTE> block(8 << 20, 2);
    DWORD written = 0;
    ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
    ASSERT_TRUE(file.Write("tail", 4, &written, 0, FALSE, 0));
  }
  CUtilExtendedFile file;
  ASSERT_TRUE(file.Open(CHeapString(Name("movie.mpg").c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr, 0));
  EXPECT_EQ(file.VolumeCount(), 2);
  EXPECT_EQ(file.LogicalSize(), (8 << 20) + 4);
  EXPECT_EQ(file.WriteVolume(), 0);  // the name opened names volume 0
  // The position is the end of the volume that was named, which is also where volume 1 starts; it
  // is 4 bytes short of the end of the set.
  EXPECT_EQ(file.WritePosition(), 8 << 20);
}

TEST_F(ExtendedFile, OpenFailsWhenNoVolumeOpens) {
  CUtilExtendedFile file;
  EXPECT_FALSE(file.Open(CHeapString(Name("missing/dir/movie.mpg").c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, 0, nullptr, 0));
  // Read right after the failed open, before another call can replace the error code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(file.VolumeCount(), 0);
  // A value Write would not produce for one byte, to show that the count is left as it was.
  DWORD written = 7;
  EXPECT_FALSE(file.Write("x", 1, &written, 0, FALSE, 0));
  EXPECT_EQ(written, 7u);  // a closed set touches nothing
}

TEST_F(ExtendedFile, AppendOnlyModeRefusesWritesIntoEarlierVolumes) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block = Pattern(0, 8 << 20);
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  ASSERT_TRUE(file.Write("abcd", 4, &written, 0, FALSE, 0));
  ASSERT_EQ(file.VolumeCount(), 2);
  ASSERT_TRUE(file.SetPosition(100, nullptr, FILE_BEGIN));
  // Unlike a write on a closed set, a refused write on an open one does set the count, to 0.
  written = 9;
  EXPECT_FALSE(file.Write("XY", 2, &written, 0, FALSE, 0));
  EXPECT_EQ(written, 0u);
  // A seek past the end lets later writes go anywhere.
  ASSERT_TRUE(file.SetPosition(file.LogicalSize() + 10, nullptr, FILE_BEGIN));
  // The mode outlasts the seek that caused it: going back to 100, inside volume 0, the write
  // refused above now succeeds.
  EXPECT_EQ(file.CurrentWriteMode(), static_cast<DWORD>(kWriteAnywhere));
  ASSERT_TRUE(file.SetPosition(100, nullptr, FILE_BEGIN));
  ASSERT_TRUE(file.Write("XY", 2, &written, 0, FALSE, 0));
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(ReadWholeFile(Name("movie.mpg")).substr(100, 2), "XY");
  EXPECT_EQ(file.VolumeCount(), 2);
}

TEST_F(ExtendedFile, PatchAcrossAVolumeEndContinuesInTheNextVolume) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  const int64_t first = 8 << 20;
  std::vector<BYTE> block = Pattern(0, first);
  std::vector<BYTE> second = Pattern(first, 1000);
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(first), &written, 0, FALSE, 0));
  ASSERT_TRUE(file.Write(second.data(), 1000, &written, 0, FALSE, 0));
  ASSERT_TRUE(file.SetPosition(file.LogicalSize() + 1, nullptr, FILE_BEGIN));  // write anywhere
  // The seek one past the end made the set one byte longer, 8389609 instead of 8389608. Taking
  // that byte off again lets the size checks below hold.
  ASSERT_TRUE(file.SetSize(file.LogicalSize() - 1));  // back to the stored size, hooks off
  ASSERT_TRUE(file.SetPosition(first - 10, nullptr, FILE_BEGIN));
  std::vector<BYTE> patch(30, 0xEE);
  ASSERT_TRUE(file.Write(patch.data(), 30, &written, 0, FALSE, 0));
  EXPECT_EQ(written, 30u);
  // Ten bytes end volume 0, twenty open volume 1; nothing else moved.
  EXPECT_EQ(FileSize(Name("movie.mpg")), first);
  EXPECT_EQ(FileSize(Name("movie.-vol-02.mpg")), 1000);
  EXPECT_EQ(file.VolumeCount(), 2);
  EXPECT_EQ(file.LogicalSize(), first + 1000);
  std::string volume1 = ReadWholeFile(Name("movie.-vol-02.mpg"));
  EXPECT_EQ(volume1.substr(0, 20), std::string(20, '\xEE'));
  // The first byte behind the patch. The pattern gives 201 here and the patch 238, so a patch
  // running one byte too far would be noticed.
  EXPECT_EQ(static_cast<BYTE>(volume1[20]), second[20]);
  // Taking everything from ten bytes before the boundary also shows that volume 0 did not grow.
  EXPECT_EQ(ReadWholeFile(Name("movie.mpg")).substr(first - 10), std::string(10, '\xEE'));
}

TEST_F(ExtendedFile, OverwritingStoredDataNeverRollsOver) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(5 << 20, 3);
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  ASSERT_EQ(file.VolumeCount(), 1);
  // 4 MiB rewritten inside the stored 5 MiB: with the margin the room is
  // below twice that, which would roll an appending write over.
  ASSERT_TRUE(file.SetPosition(0, nullptr, FILE_BEGIN));
  // This write and the one at the end have the same length and flags, so only the position can
  // explain why one rolls over and the other does not.
  ASSERT_TRUE(file.Write(block.data(), 4 << 20, &written, 0, TRUE, 0));
  EXPECT_EQ(file.VolumeCount(), 1);
  EXPECT_EQ(file.LogicalSize(), 5 << 20);
  // The same write at the end rolls over.
  ASSERT_TRUE(file.SetPosition(0, nullptr, FILE_END));
  ASSERT_TRUE(file.Write(block.data(), 4 << 20, &written, 0, TRUE, 0));
  EXPECT_EQ(file.VolumeCount(), 2);
}

TEST_F(ExtendedFile, SetOf512VolumesIsTheLimit) {
  CFaultyExtendedFile file;
  file.faults.sparseWrites = true;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(8 << 20, 4);
  DWORD written = 0;
  // Volume 0 exists from the open and each write adds one more: 1 + 511 = 512.
  for (int i = 0; i < 511; ++i) {
    ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0)) << i;
  }
  ASSERT_EQ(file.VolumeCount(), 512);
  // The last volume takes its bytes, but no 513th volume can follow.
  EXPECT_FALSE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  EXPECT_EQ(written, block.size());
  EXPECT_EQ(file.VolumeCount(), 512);
  EXPECT_TRUE(FileExists(Name("movie.-vol-512.mpg")));
  EXPECT_FALSE(FileExists(Name("movie.-vol-513.mpg")));
  // 512 times 8 MiB is 4 GiB, one more than 32 unsigned bits can hold, so the product has to be
  // 64-bit.
  EXPECT_EQ(file.LogicalSize(), 512LL * (8 << 20));
}

TEST_F(ExtendedFile, FailedOpenOfTheNextVolumeKeepsWhatWasWritten) {
  CFaultyExtendedFile file;
  // Set before the open, because opening volume 0 uses up the one open that is allowed.
  file.faults.writableOpensBeforeFailure = 1;  // volume 0 opens, volume 1 does not
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block = Pattern(0, 8 << 20);
  DWORD written = 0;
  EXPECT_FALSE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(written, block.size());
  EXPECT_EQ(file.VolumeCount(), 1);
  EXPECT_EQ(file.LogicalSize(), 8 << 20);
  // The set stays usable: the next bytes follow the first ones.
  std::vector<BYTE> more = Pattern(8 << 20, 100);
  // The result is not checked; the count and the stored bytes tell whether the data went in. With
  // no volume 1 to take them, these 100 bytes go to volume 0 beyond its usual roll-over point.
  file.Write(more.data(), 100, &written, 0, FALSE, 0);
  EXPECT_EQ(written, 100u);
  ASSERT_TRUE(file.Close());
  std::string stored = ReadWholeFile(Name("movie.mpg"));
  ASSERT_EQ(stored.size(), (8u << 20) + 100);
  EXPECT_EQ(0, memcmp(stored.data(), block.data(), block.size()));
  EXPECT_EQ(0, memcmp(stored.data() + block.size(), more.data(), 100));
}

TEST_F(ExtendedFile, ShortWriteCountsWhatReachedTheDisk) {
  CFaultyExtendedFile file;
  // The first write passes whole and the second stores half of its 1000 bytes. The third passes
  // again, so the fault strikes once.
  file.faults.writesBeforeShortWrite = 1;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  std::vector<BYTE> block = Pattern(0, 1000);
  DWORD written = 0;
  ASSERT_TRUE(file.Write(block.data(), 1000, &written, 0, TRUE, 0));
  EXPECT_FALSE(file.Write(block.data() + 1000 - 1000, 1000, &written, 0, TRUE, 0));
  EXPECT_EQ(written, 500u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // Size and position advance by the 500 bytes stored, not by the 1000 asked for. Otherwise "end"
  // would land at 2000 and leave a hole behind 1500.
  EXPECT_EQ(file.LogicalSize(), 1500);
  EXPECT_EQ(file.WritePosition(), 1500);
  ASSERT_TRUE(file.Write("end", 3, &written, 0, TRUE, 0));
  ASSERT_TRUE(file.Close());
  std::string stored = ReadWholeFile(Name("movie.mpg"));
  ASSERT_EQ(stored.size(), 1503u);
  EXPECT_EQ(stored.substr(1500), "end");
}

TEST_F(ExtendedFile, ConcurrentReadersAndWritersKeepTheSetConsistent) {
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(k64K, 9);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<BYTE> buffer(4096);
    while (!stop) {
      DWORD read = 0;
      // The result is ignored, since how much can be read depends on how far the writer has come.
      // What matters is that reading disturbs neither the writes nor the volume table.
      file.Read(buffer.data(), 4096, &read);
    }
  });
  // At 111 such writes to a volume, as in the roll-over test, 400 of them cross three volume ends
  // while the reader is running.
  for (int i = 0; i < 400; ++i) {
    DWORD written = 0;
    ASSERT_TRUE(file.Write(block.data(), k64K, &written, 0, TRUE, 0));
  }
  // Has to come before the join, which would otherwise wait for ever. The totals are taken after
  // it, when no other thread uses the set.
  stop = true;
  reader.join();
  EXPECT_EQ(file.LogicalSize(), 400LL * k64K);
  int64_t total = 0;
  for (int32_t v = 0; v < file.VolumeCount(); ++v) total += file.GetVolumeLength(v);
  EXPECT_EQ(total, file.LogicalSize());
}

namespace {

// A stream-aware set whose ProcessData asks, during the next write, for a
// new volume at `ask`; its Write honours the request as the pack manager's
// does.
class CRequestingFile : public CUtilExtendedFile {
 public:
  // Logical position to request at the next write; -1 asks for nothing.
  int64_t ask = -1;
  BOOL IsStreamAware(DWORD mode) override {
    (void)mode;
    return TRUE;
  }
  BOOL ProcessData(void *data, DWORD *length, BOOL nearBoundary, DWORD hint) override {
    (void)data;
    (void)length;
    (void)nearBoundary;
    (void)hint;
    if (ask >= 0) View().RequestRollOverAt(ask);
    // Cleared after one use, so the later 10-byte write of a test does not ask again.
    ask = -1;
    return FALSE;
  }
};

}  // namespace

// A roll-over request is honoured once, and only where the write stopped
// at the end of the set; the next write goes to the new volume.
TEST_F(ExtendedFile, RollOverRequestIsHonouredOnlyWhereTheWriteStopped) {
  // The write ends at 1000. A request for 1000 rolls over, one for 999 is dropped, and so is one
  // for 1000 when the caller reports that the write failed.
  struct Case {
    const char *name;
    int64_t ask;
    bool wrote;
    int32_t volumes;
  } cases[] = {{"at the write's end", 1000, true, 2},
               {"inside the write", 999, true, 1},
               {"after a failed write", 1000, false, 1},
               {"none asked", -1, true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CRequestingFile file;
    ASSERT_TRUE(file.Open(CHeapString(Name("movie.avi").c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, CREATE_ALWAYS, 0, nullptr, 0));
    std::vector<BYTE> bytes = Pattern(0, 1000);
    DWORD written = 0;
    // Set before Write, because ProcessData runs inside it.
    file.ask = c.ask;
    ASSERT_TRUE(file.Write(bytes.data(), 1000, &written, 0, FALSE, 0));
    // TRUE also when there is nothing to do: only the volume count shows whether a roll-over took
    // place.
    EXPECT_TRUE(file.RollOverWhereRequested(c.wrote ? TRUE : FALSE));
    EXPECT_EQ(file.VolumeCount(), c.volumes);
    EXPECT_EQ(file.WriteVolume(), c.volumes - 1);
    // The request is gone: asking again changes nothing.
    EXPECT_TRUE(file.RollOverWhereRequested(TRUE));
    EXPECT_EQ(file.VolumeCount(), c.volumes);
    ASSERT_TRUE(file.Write(bytes.data(), 10, &written, 0, FALSE, 0));
    // After a roll-over the new volume holds just these 10 bytes; otherwise they follow the first
    // 1000 in volume 0.
    EXPECT_EQ(file.GetVolumeLength(c.volumes - 1), c.volumes == 2 ? 10 : 1010);
    file.Close();
  }
}

// The rebuild's cut: a volume's file ends at the offset given.
TEST_F(ExtendedFile, TruncateVolumeAtCutsTheVolumesFile) {
  CUtilExtendedFile file;
  ASSERT_TRUE(file.Open(CHeapString(Name("movie.avi").c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                        nullptr, CREATE_ALWAYS, 0, nullptr, 0));
  std::vector<BYTE> bytes = Pattern(0, 1000);
  DWORD written = 0;
  ASSERT_TRUE(file.Write(bytes.data(), 1000, &written, 0, FALSE, 0));
  EXPECT_TRUE(file.TruncateVolumeAt(0, 600));
  // Volume 1 does not exist and -1 is no index; both are refused and leave volume 0 at its new
  // length.
  EXPECT_FALSE(file.TruncateVolumeAt(1, 0));
  EXPECT_FALSE(file.TruncateVolumeAt(-1, 0));
  file.Close();
  EXPECT_EQ(FileSize(Name("movie.avi")), 600);
}

namespace {

// A stream-aware set whose every later volume opens with a head of 35
// bytes, as a program stream's pack and system header.
class CHeadedFile : public CUtilExtendedFile {
 public:
  static constexpr DWORD kHeadSize = 35;
  CHeadedFile() {
    // The bytes run from 0xA0 to 0xC2, all different, so a head that is shifted or cut short does
    // not compare equal.
    for (DWORD i = 0; i < kHeadSize; ++i) head[i] = static_cast<BYTE>(0xA0 + i);
  }
  BOOL IsStreamAware(DWORD mode) override {
    (void)mode;
    return TRUE;
  }
  DWORD GetVolumeHeaderSize() override { return kHeadSize; }
  // Hands out a pointer to the object's own array, valid as long as the object lives. The size
  // given must match GetVolumeHeaderSize.
  const BYTE *GetVolumeHeader(DWORD *size, BOOL flag) override {
    (void)flag;
    *size = kHeadSize;
    return head;
  }
  std::string Head() const { return std::string(reinterpret_cast<const char *>(head), kHeadSize); }

 private:
  BYTE head[kHeadSize];
};

}  // namespace

// Right after a roll-over the new volume is empty on disk: its head goes
// out with its first data in one write, so a recording killed in between
// leaves no volume of headers alone. Whatever else comes first writes the
// head where it always was.
TEST_F(ExtendedFile, ANewVolumesHeadReachesTheFileWithItsFirstData) {
  const std::vector<BYTE> data = Pattern(0, 1000);
  const std::string dataText(data.begin(), data.end());
  // A case pairs the first action after the roll-over with the bytes volume 1 must then hold. The
  // write gives 35 + 1000 bytes; closing or flushing gives the head alone.
  struct Case {
    const char *what;
    std::function<bool(CHeadedFile &)> next;
    std::function<std::string(const std::string &head)> volume;
  } cases[] = {
      {"the next write",
       [&](CHeadedFile &f) {
         DWORD written = 0;
         return f.Write(data.data(), 1000, &written, 0, FALSE, 0) && written == 1000;
       },
       [&](const std::string &head) { return head + dataText; }},
      {"the end of the set", [](CHeadedFile &f) { return f.Close() != FALSE; },
       [](const std::string &head) { return head; }},
      {"a flush", [](CHeadedFile &f) { return f.Flush() != FALSE; }, [](const std::string &head) { return head; }},
      {"a positioned write at its start",
       [](CHeadedFile &f) {
         DWORD written = 0;
         // The head has to be written before these bytes. Otherwise it would later cover them, or
         // the file would hold 3 bytes instead of 35.
         return f.WriteVolumeAt(1, 0, "XYZ", 3, &written) && written == 3;
       },
       [](const std::string &head) { return "XYZ" + head.substr(3); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CHeadedFile file;
    ASSERT_TRUE(OpenForWriting(file, Name("movie.mpg")));
    file.SetBoundary(kMinimumBoundary);
    std::vector<BYTE> block(8 << 20, 1);  // less than twice its size is left after it
    DWORD written = 0;
    ASSERT_TRUE(file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, FALSE, 0));
    ASSERT_EQ(file.VolumeCount(), 2);
    EXPECT_EQ(FileSize(Name("movie.-vol-02.mpg")), 0);
    ASSERT_TRUE(c.next(file));
    // In the case that closes the set itself this is a second close, so its result is not checked.
    file.Close();
    EXPECT_EQ(ReadWholeFile(Name("movie.-vol-02.mpg")), c.volume(file.Head()));
    // Volume 0 gets no head: its file is exactly the 8 MiB written.
    EXPECT_EQ(FileSize(Name("movie.mpg")), static_cast<int64_t>(block.size()));
  }
}
