/*
 * Checks two questions asked of fragmented MP4 data: how many leading bytes make up the part
 * before the fragments, and whether the first fragment addresses its data by position in the file.
 * The first is answered from a file on disk, the second from bytes in memory.
 */
#include "cli/init_segment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/media/iso_builder.h"

namespace {

TEST(InitSegment, AVolumesMapRunsThroughItsMoov) {
  const IsoBytes init = InitSegment();  // ftyp, free, moov
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "tavwrite-init-segment-test.mp4";
  struct Case {
    const char *what;
    IsoBytes bytes;
    int64_t expected;
  } cases[] = {
      {"init and a fragment", Join({init, Fragment(FragmentSpec{})}), static_cast<int64_t>(init.size())},
      {"no moov before the first fragment", Fragment(FragmentSpec{}), 0},
      {"a moov cut short", IsoBytes(init.begin(), init.end() - 20), static_cast<int64_t>(init.size())},
      {"no box", IsoBytes(40, 0), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream is destroyed at the end of this statement, which closes and flushes the
    // file before it is read back. Opening it again for the next case truncates it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(c.bytes.data()),
                                                static_cast<std::streamsize>(c.bytes.size()));
    // With the last 20 bytes missing the answer is still the full size, so it follows the length
    // the moov declares, not the bytes present.
    EXPECT_EQ(c.expected, InitSegmentBytes(path.string()));
  }
  std::filesystem::remove(path);
  EXPECT_EQ(0, InitSegmentBytes(path.string()));
}

TEST(InitSegment, FragmentsWithExplicitBaseDataOffsetsUseFilePositions) {
  FragmentSpec positioned;
  positioned.baseDataOffset = true;
  const IsoBytes init = InitSegment();
  const IsoBytes byPosition = Join({init, Fragment(positioned)});
  EXPECT_TRUE(FragmentsUseFilePositions(byPosition.data(), byPosition.size()));
  const IsoBytes fromMoof = Join({init, Fragment(FragmentSpec{}), Fragment(positioned)});
  // Only the first fragment is asked.
  EXPECT_FALSE(FragmentsUseFilePositions(fromMoof.data(), fromMoof.size()));
  // Its moof not whole in the bytes: nothing known.
  EXPECT_FALSE(FragmentsUseFilePositions(byPosition.data(), init.size() + 20));
}

}  // namespace
