// The extended file on real file systems: FAT32 and NTFS images through
// FUSE, and a small tmpfs that runs full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extfile/extended_file.h"
#include "extfile/file_access_predicate_generic.h"
#include "tests/extfile/fault_predicate.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/mounted_fs.h"
#include "tests/testing/temp_dir.h"

namespace {

// The buffer starts zeroed, so a failed query gives an empty string and the caller's comparison
// fails with a readable message. The callers pass a whole file path, not a root, and the file need
// not exist yet.
std::string FileSystemName(const std::string &path) {
  char name[MAX_PATH + 1] = {};
  DWORD length = 0, flags = 0;
  GetVolumeInformationA(path.c_str(), nullptr, 0, nullptr, &length, &flags, name, MAX_PATH);
  return name;
}

class MountedFs : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }
};

}  // namespace

TEST_F(MountedFs, Fat32HoldsNoLargeFiles) {
  MountedFileSystem fat(MountedFileSystem::kFat32, 40);
  TAV_REQUIRE_MOUNT(fat);
  std::string name = fat.File("rec/movie.mpg");  // a directory that does not exist yet
  EXPECT_EQ(FileSystemName(name), "FAT32");
  CFileAccessPredicateGeneric predicate;
  EXPECT_FALSE(predicate.CheckLargeFileSupport(CHeapString(name.c_str()), TRUE));

  CUtilExtendedFile file;
  EXPECT_FALSE(file.QueryExtendedAccess(CHeapString(name.c_str()), TRUE));
  EXPECT_EQ(file.ExtendedAccess(), 0u);
  EXPECT_TRUE(file.SetBoundary(8LL << 30));  // nothing open: only the floor applies
  // The 8 GiB accepted while nothing was open do not survive this call: a FAT32 file must stay
  // below 4 GiB, so opening there brings the boundary back to the default.
  ASSERT_TRUE(OpenForWriting(file, fat.File("movie.mpg")));
  EXPECT_EQ(file.Boundary(), kDefaultBoundary);
  EXPECT_FALSE(file.SetBoundary(8LL << 30));
  EXPECT_EQ(file.Boundary(), kDefaultBoundary);
}

TEST_F(MountedFs, NtfsLetsExtendedAccessRaiseTheBoundary) {
  MountedFileSystem ntfs(MountedFileSystem::kNtfs, 64);
  TAV_REQUIRE_MOUNT(ntfs);
  std::string name = ntfs.File("movie.mpg");
  EXPECT_EQ(FileSystemName(name), "NTFS");
  CFileAccessPredicateGeneric predicate;
  EXPECT_TRUE(predicate.CheckLargeFileSupport(CHeapString(name.c_str()), TRUE));
  EXPECT_TRUE(predicate.LargeFileAccess());

  CUtilExtendedFile file;
  // The query comes before SetBoundary and the open. Because this file system grants extended
  // access, the 8 GiB set in between are still in force afterwards, unlike on FAT32.
  ASSERT_TRUE(file.QueryExtendedAccess(CHeapString(name.c_str()), TRUE));
  EXPECT_TRUE(file.SetBoundary(8LL << 30));
  ASSERT_TRUE(OpenForWriting(file, name));
  EXPECT_EQ(file.ExtendedAccess(), 1u);
  EXPECT_EQ(file.Boundary(), 8LL << 30);
  EXPECT_FALSE(file.SetBoundary(16LL << 30));  // stored, but above the plain ceiling
  EXPECT_EQ(file.Boundary(), 16LL << 30);
  // FALSE covers two outcomes here: 16 GiB was stored as given, while one byte above the extended
  // ceiling is cut down to the ceiling. Only Boundary() tells which value holds.
  EXPECT_FALSE(file.SetBoundary(kExtendedBoundaryCeiling + 1));
  EXPECT_EQ(file.Boundary(), kExtendedBoundaryCeiling);
  // Writing and reading back through the 64-bit seek.
  DWORD written = 0;
  ASSERT_TRUE(file.Write("ntfs", 4, &written, 0, TRUE, 0));
  ASSERT_TRUE(file.SetPosition(0, nullptr, FILE_BEGIN));
  char back[4];
  DWORD read = 0;
  ASSERT_TRUE(file.Read(back, 4, &read));
  EXPECT_EQ(std::string(back, 4), "ntfs");
}

TEST_F(MountedFs, FullDiskKeepsEveryByteReportedAsWritten) {
  MountedFileSystem small(MountedFileSystem::kTmpfs, 24);
  TAV_REQUIRE_MOUNT(small);
  CUtilExtendedFile file;
  ASSERT_TRUE(OpenForWriting(file, small.File("movie.mpg")));
  file.SetBoundary(kMinimumBoundary);
  std::vector<BYTE> block(48 * 1024);
  int64_t total = 0;
  BOOL ok = TRUE;
  DWORD error = 0;
  // The limit of 10000 blocks, about 469 MiB, only ends the loop if the disk never fills.
  for (int i = 0; i < 10000 && ok; ++i) {
    // Each byte follows from its logical offset, modulo 241. The second block starts at offset
    // 49152 and so with 229, which makes lost or repeated bytes visible across blocks and volumes.
    for (size_t b = 0; b < block.size(); ++b) block[b] = static_cast<BYTE>((total + static_cast<int64_t>(b)) % 241);
    DWORD written = 0;
    ok = file.Write(block.data(), static_cast<DWORD>(block.size()), &written, 0, TRUE, 0);
    if (!ok) error = GetLastError();
    // The failing write is added as well, since part of its block may have reached the disk.
    // Leaving it out would make total smaller than LogicalSize.
    total += written;
  }
  ASSERT_FALSE(ok) << "the disk never ran full";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(file.LogicalSize(), total);
  ASSERT_GE(file.VolumeCount(), 2);
  int32_t volumes = file.VolumeCount();
  ASSERT_TRUE(file.Close());
  std::string stored;
  // Joining the volumes in index order rebuilds the logical file. The label is one above the
  // index, so v = 1 reads movie.-vol-02.mpg.
  for (int32_t v = 0; v < volumes; ++v) {
    char name[64];
    if (v == 0) {
      snprintf(name, sizeof name, "movie.mpg");
    } else {
      snprintf(name, sizeof name, "movie.-vol-%02d.mpg", v + 1);
    }
    stored += ReadWholeFile(small.File(name));
  }
  ASSERT_EQ(static_cast<int64_t>(stored.size()), total);
  for (int64_t i = 0; i < total; ++i) {
    ASSERT_EQ(static_cast<BYTE>(stored[static_cast<size_t>(i)]), static_cast<BYTE>(i % 241)) << i;
  }
}
