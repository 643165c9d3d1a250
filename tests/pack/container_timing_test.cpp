// Matroska and fragmented MP4 volumes cut by time and on request through
// the pack manager, written the way the sink writes (its staging writer):
// the volume ends at the first key frame (Matroska) or sync fragment (MP4)
// at or after the duration, counted from the volume's first time, however
// far the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "filter/staging_writer.h"
#include "pack/pack_manager.h"
#include "tests/media/iso_builder.h"
#include "tests/pack/mkv_builder.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Ten seconds in ten pieces of one second (Clusters, fragments), a key
// frame opening every other one; `starts` gets each piece's offset.
Bytes MatroskaSeconds(std::vector<int64_t> *starts) {
  Bytes stream = TestOpening();
  for (int second = 0; second < 10; ++second) {
    Bytes blocks;
    for (int frame = 0; frame < 25; ++frame) {
      blocks = Join({blocks, SimpleBlock(kTestVideoTrack, static_cast<int16_t>(40 * frame), frame == 0 && second % 2 == 0,
                                         3000)});
      if (frame % 5 == 0) blocks = Join({blocks, SimpleBlock(kTestAudioTrack, static_cast<int16_t>(40 * frame), true, 300)});
    }
    starts->push_back(static_cast<int64_t>(stream.size()));
    stream = Join({stream, Cluster(static_cast<uint64_t>(second) * 1000, blocks)});
  }
  return stream;
}

Bytes Mp4Seconds(std::vector<int64_t> *starts) {
  Bytes stream = InitSegment();
  for (int second = 0; second < 10; ++second) {
    FragmentSpec spec;
    spec.sync = second % 2 == 0;
    spec.sequence = static_cast<uint32_t>(second + 1);
    spec.samples = 25;  // of 512 ticks at 12800 Hz: one second
    spec.decodeTime = static_cast<uint64_t>(second) * 12800;
    spec.payload = 75000;
    starts->push_back(static_cast<int64_t>(stream.size()));
    stream = Join({stream, Fragment(spec)});
  }
  return stream;
}

// Stages `stream` in samples of 4000 bytes with volumes of `seconds` at
// most (0: none), and a request once `requestAfter` bytes were staged
// (SIZE_MAX: none); answers every volume's logical start.
std::vector<int64_t> Write(const Bytes &stream, DWORD format, int64_t seconds, size_t requestAfter,
                           const std::string &name) {
  std::vector<int64_t> starts;
  CPackManager file;
  EXPECT_TRUE(file.SetStreamFormat(format));
  EXPECT_TRUE(file.Open(CHeapString(name.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_ALWAYS, 0, nullptr, 0));
  file.SetBoundary(kMinimumBoundary);
  EXPECT_TRUE(file.SetMaxVolumeDuration(seconds * 10000000));
  CStagingWriter staging(file);
  EXPECT_TRUE(staging.CreateRing());
  bool requested = false;
  for (size_t at = 0; at < stream.size(); at += 4000) {
    if (!requested && at >= requestAfter) {
      file.RequestSplit(file.LogicalSize() + staging.Staged());
      requested = true;
    }
    const size_t n = std::min<size_t>(4000, stream.size() - at);
    EXPECT_EQ(S_OK, staging.Stage(stream.data() + at, static_cast<DWORD>(n)));
  }
  EXPECT_EQ(S_OK, staging.Drain());
  for (int32_t i = 0; i < file.VolumeCount(); ++i) starts.push_back(file.GetVolumeStart(i));
  EXPECT_EQ(static_cast<int64_t>(stream.size()), file.LogicalSize());  // nothing lost or doubled
  file.Close();
  return starts;
}

struct Family {
  const char *name;
  DWORD format;
  Bytes (*make)(std::vector<int64_t> *starts);
};
const Family kFamilies[] = {{"Matroska", 0x1010, MatroskaSeconds}, {"fragmented MP4", 0x1012, Mp4Seconds}};

TEST(ContainerTiming, AVolumeEndsAtTheFirstKeyFrameAtOrAfterItsDuration) {
  UseIsolatedRegistry();
  TempDir dir;
  int run = 0;
  for (const Family &family : kFamilies) {
    SCOPED_TRACE(family.name);
    std::vector<int64_t> second;
    const Bytes stream = family.make(&second);
    struct Case {
      int64_t seconds;
      std::vector<int> startSeconds;  // where the volumes begin
    };
    // 3 s: wanted at 3 s (no key frame), taken at 4; then at 7, taken at 8.
    // 2 s: every key frame. 0: one volume.
    const Case cases[] = {{3, {0, 4, 8}}, {2, {0, 2, 4, 6, 8}}, {0, {0}}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.seconds);
      std::vector<int64_t> expected;
      for (int s : c.startSeconds) expected.push_back(s == 0 ? 0 : second[static_cast<size_t>(s)]);
      EXPECT_EQ(expected, Write(stream, family.format, c.seconds, SIZE_MAX, dir.File("t" + std::to_string(run++))));
    }
  }
}

TEST(ContainerTiming, ARequestIsTakenByTheFirstKeyFrameAfterIt) {
  UseIsolatedRegistry();
  TempDir dir;
  int run = 0;
  for (const Family &family : kFamilies) {
    SCOPED_TRACE(family.name);
    std::vector<int64_t> second;
    const Bytes stream = family.make(&second);
    // Inside the fifth second: the key frame of the seventh opens volume 2.
    const size_t request = static_cast<size_t>(second[5] + 8000) / 4000 * 4000;
    EXPECT_EQ((std::vector<int64_t>{0, second[6]}),
              Write(stream, family.format, 0, request, dir.File("r" + std::to_string(run++))));
  }
}

}  // namespace
