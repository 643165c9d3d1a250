// The sink on real file systems: the boundary chosen from the output's file
// system (FAT32 and NTFS images), and a disk that fills up mid-stream.
#include <gtest/gtest.h>

#include <cstdio>

#include "filter/output_name.h"
#include "tests/testing/mounted_fs.h"
#include "writer_fixture.h"

namespace {

using FileSystemTest = WriterTest;

int64_t BoundaryParameter(CTavwriter *writer) {
  int64_t boundary = 0;
  EXPECT_EQ(writer->GetParameter(kParamBoundary, &boundary), S_OK);
  return boundary;
}

TEST_F(FileSystemTest, OnFat32TheBoundaryIsTheSmallLimit) {
  MountedFileSystem fat(MountedFileSystem::kFat32, 64);
  TAV_REQUIRE_MOUNT(fat);
  ASSERT_EQ(Name(fat.File("rec/movie.mpg")), S_OK);
  EXPECT_EQ(BoundaryParameter(writer), kSmallFileSystemLimit);
  EXPECT_EQ(FileSize(fat.File("rec/movie.mpg")), 0);
  ASSERT_EQ(filter->Pause(), S_OK);
  EXPECT_EQ(writer->File().Boundary(), kSmallFileSystemLimit);  // within the ceiling
  ASSERT_EQ(filter->Stop(), S_OK);
}

TEST_F(FileSystemTest, OnNtfsTheLargeLimitIsClampedWhenTheSetOpens) {
  MountedFileSystem ntfs(MountedFileSystem::kNtfs, 64);
  TAV_REQUIRE_MOUNT(ntfs);
  EXPECT_EQ(QueryFileSystemLimit(ToWide(ntfs.File("movie.mpg")).data()), kLargeFileSystemLimit);
  // Naming creates the first volume, which opens the set: the limit is
  // clamped to the ceiling of extended access (on by default) at once.
  ASSERT_EQ(Name(ntfs.File("movie.mpg")), S_OK);
  EXPECT_EQ(BoundaryParameter(writer), kExtendedBoundaryCeiling);
  // Without extended access the same name gives the default ceiling.
  const int64_t off = 0;
  ASSERT_EQ(Param(kParamExtendedAccess, off), S_OK);
  ASSERT_EQ(Name(ntfs.File("other.mpg")), S_OK);
  EXPECT_EQ(BoundaryParameter(writer), kDefaultBoundary);
}

TEST_F(FileSystemTest, AFullDiskKeepsWhatWasStagedUntilThereIsRoom) {
  MountedFileSystem disk(MountedFileSystem::kTmpfs, 4);
  TAV_REQUIRE_MOUNT(disk);
  // Leave about 700 KiB free.
  const std::string filler = disk.File("filler");
  {
    FILE *f = fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {}
    fclose(f);
  }
  ASSERT_EQ(truncate(filler.c_str(), FileSize(filler) - 700 * 1024), 0);

  const std::string output = disk.File("movie.mpg");
  ASSERT_EQ(Name(output), S_OK);
  ASSERT_EQ(ConnectPassThrough(), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  std::string delivered;
  HRESULT answer = S_OK;
  for (unsigned i = 0; i < 64 && answer == S_OK; ++i) {
    const std::string sample = Pattern(65536, i);
    answer = Deliver(sample);
    delivered += sample;  // taken whole: it fitted the ring
  }
  ASSERT_EQ(answer, static_cast<HRESULT>(0x80070070));
  const uint32_t staged = writer->StagedBytes();
  EXPECT_GT(staged, 0u);
  EXPECT_EQ(writer->File().LogicalSize() + staged, static_cast<int64_t>(delivered.size()));
  // Still full: the next sample is staged as well and fails again.
  const std::string more = Pattern(65536, 99);
  EXPECT_EQ(Deliver(more), static_cast<HRESULT>(0x80070070));
  delivered += more;
  EXPECT_EQ(writer->StagedBytes(), staged + 65536);
  // The end of the stream cannot drain: the output stays open.
  ASSERT_EQ(source->Pin()->DeliverEndOfStream(), S_OK);
  EXPECT_NE(writer->File().VolumeCount(), 0);
  EXPECT_EQ(writer->StagedBytes(), staged + 65536);

  ASSERT_EQ(remove(filler.c_str()), 0);
  EXPECT_EQ(writer->Flush(), S_OK);
  EXPECT_EQ(writer->StagedBytes(), 0u);
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(writer->File().VolumeCount(), 0);
  EXPECT_TRUE(ReadWholeFile(output) == delivered) << "bytes lost or reordered";
}

}  // namespace
