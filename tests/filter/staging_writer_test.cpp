// The staging writer without the filter around it: the commit threshold,
// the full-ring release for streams the pack manager holds back, the drain,
// and the listener told of every new volume.
#include "filter/staging_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/pack/ps_builder.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

class StagingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { UseIsolatedRegistry(); }

  void Open(CPackManager &file, DWORD code) {
    ASSERT_TRUE(file.SetStreamFormat(code));
    ASSERT_TRUE(file.Open(CHeapString(dir.File("movie.mpg").c_str()), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr, 0));
    file.SetBoundary(kMinimumBoundary);
  }

  static std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) % 251);
    return bytes;
  }

  static HRESULT Stage(CStagingWriter &staging, const std::string &bytes) {
    return staging.Stage(reinterpret_cast<const BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }

  TempDir dir;
};

// MPEG-2 packs `spacing` bytes apart, padding between them.
std::string SparsePacks(int packs, size_t spacing) {
  std::string stream;
  for (int p = 0; p < packs; ++p) {
    std::string unit("\x00\x00\x01\xBA\x44\x00\x04\x00\x04\x01\x01\x89\xC3\xF8", 14);
    while (unit.size() < spacing) {
      const size_t body = std::min<size_t>(2042, spacing - unit.size() - 6);
      unit += std::string{'\0', '\0', '\1', '\xBE', static_cast<char>(body >> 8), static_cast<char>(body & 0xFF)};
      unit += std::string(body, '\xFF');
    }
    stream += unit;
  }
  return stream;
}

}  // namespace

TEST_F(StagingWriterTest, CommitsFrom16KiBOnAndDrainsTheRest) {
  CPackManager file;
  Open(file, 0x1002);  // passed through unchanged
  CStagingWriter staging(file);
  ASSERT_TRUE(staging.CreateRing());
  ASSERT_EQ(Stage(staging, Pattern(kCommitThreshold - 1, 1)), S_OK);
  EXPECT_EQ(file.LogicalSize(), 0);
  EXPECT_EQ(staging.Staged(), kCommitThreshold - 1);
  ASSERT_EQ(Stage(staging, Pattern(1, 2)), S_OK);
  EXPECT_EQ(file.LogicalSize(), kCommitThreshold);
  EXPECT_EQ(staging.Staged(), 0u);
  // Larger than the ring: taken whole within the call.
  ASSERT_EQ(Stage(staging, Pattern(kStagingRingCapacity * 3 + 5, 3)), S_OK);
  EXPECT_LT(staging.Staged(), kCommitThreshold);
  ASSERT_EQ(Stage(staging, Pattern(100, 4)), S_OK);
  EXPECT_NE(staging.Staged(), 0u);
  ASSERT_EQ(staging.Drain(), S_OK);
  EXPECT_EQ(staging.Staged(), 0u);
  EXPECT_EQ(file.LogicalSize(), static_cast<int64_t>(kCommitThreshold + kStagingRingCapacity * 3 + 5 + 100));
  EXPECT_TRUE(file.Close());
  std::string expected = Pattern(kCommitThreshold - 1, 1) + Pattern(1, 2) + Pattern(kStagingRingCapacity * 3 + 5, 3) +
                         Pattern(100, 4);
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), expected);
}

TEST_F(StagingWriterTest, WithoutARingNothingIsStaged) {
  CPackManager file;
  Open(file, 0x1002);  // passed through unchanged
  CStagingWriter staging(file);
  EXPECT_EQ(Stage(staging, Pattern(10, 1)), E_UNEXPECTED);
  EXPECT_EQ(staging.Stage(nullptr, 10), E_POINTER);
  EXPECT_EQ(staging.Stage(nullptr, 0), S_OK);
  EXPECT_EQ(staging.Drain(), S_OK);
}

// Streams whose split points lie farther apart than the ring holds reach
// the disk whole, in volumes under the boundary, and every new volume is
// told once.
TEST_F(StagingWriterTest, HeldBackStreamsAreReleasedAndEveryVolumeIsTold) {
  struct Case {
    const char *what;
    std::string stream;
    int32_t volumes;  // at least
  } cases[] = {
      {"no pack start", std::string(24 << 20, '\x11'), 3},
      {"packs 600000 bytes apart", SparsePacks(4, 600000), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CPackManager file;
    Open(file, 0x0201);
    std::vector<int32_t> told;
    CStagingWriter staging(file, [&](int32_t countBefore) {
      for (int32_t v = countBefore; v < file.VolumeCount(); ++v) told.push_back(v);
    });
    ASSERT_TRUE(staging.CreateRing());
    for (size_t at = 0; at < c.stream.size(); at += 65536) {
      ASSERT_EQ(Stage(staging, c.stream.substr(at, 65536)), S_OK) << "sample at " << at;
      ASSERT_LT(staging.Staged(), kStagingRingCapacity - 1);
    }
    ASSERT_EQ(staging.Drain(), S_OK);
    EXPECT_EQ(staging.Staged(), 0u);
    ASSERT_GE(file.VolumeCount(), c.volumes);
    std::vector<int32_t> expected;
    for (int32_t v = 1; v < file.VolumeCount(); ++v) expected.push_back(v);
    EXPECT_EQ(told, expected);
    std::vector<std::string> names;
    for (int32_t v = 0; v < file.VolumeCount(); ++v) {
      CHeapString name;
      file.GetVolumeName(v, name);
      names.emplace_back(name.Text());
    }
    uint32_t header = file.GetVolumeHeaderSize();
    EXPECT_TRUE(file.Close());
    std::string joined;
    for (size_t v = 0; v < names.size(); ++v) {
      std::string bytes = ReadWholeFile(names[v]);
      EXPECT_LE(static_cast<int64_t>(bytes.size()), kMinimumBoundary) << names[v];
      joined += v == 0 ? bytes : bytes.substr(header);
    }
    EXPECT_TRUE(joined == c.stream) << joined.size() << " of " << c.stream.size() << " bytes";
  }
}

// Bytes the writer may change, with room in front of them: while what the
// ring holds fits that room it is moved there and the block is committed
// from the caller's memory; otherwise the bytes are staged as copies. The
// volumes are those Stage gives, byte for byte, and nothing is written
// before the room (the guard bytes in front of it stay as they were).
TEST_F(StagingWriterTest, ChangeableBytesGiveTheVolumesOfStagedCopies) {
  const std::string stream = StampedPackStream(7000, 2000);  // packs that do not divide the samples
  ASSERT_GT(stream.size(), static_cast<size_t>(kMinimumBoundary));
  enum InPlace { kNever, kSometimes, kWhenRoom };
  struct Case {
    const char *what;
    bool changeable;
    DWORD prefix;
    InPlace inPlace;  // whether samples are rewritten where they are
  } cases[] = {
      {"copies", false, 0, kNever},
      {"room for what is held back", true, 0x10000, kWhenRoom},
      {"no room", true, 0, kNever},
      {"room for the shortest rests only", true, 100, kSometimes},
  };
  constexpr size_t kGuard = 64;
  constexpr size_t kSample = 65536;
  std::vector<std::vector<std::string>> sets;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CPackManager file;
    Open(file, 0x0201);
    CStagingWriter staging(file);
    ASSERT_TRUE(staging.CreateRing());
    size_t changedInPlace = 0;
    for (size_t at = 0; at < stream.size(); at += kSample) {
      const size_t length = std::min(kSample, stream.size() - at);
      if (!c.changeable) {
        ASSERT_EQ(Stage(staging, stream.substr(at, length)), S_OK);
        continue;
      }
      std::vector<BYTE> memory(kGuard + c.prefix + length, 0xA5);
      BYTE *sample = memory.data() + kGuard + c.prefix;
      std::memcpy(sample, stream.data() + at, length);
      ASSERT_EQ(staging.StageChangeable(sample, static_cast<DWORD>(length), c.prefix), S_OK) << "sample at " << at;
      ASSERT_TRUE(std::all_of(memory.begin(), memory.begin() + kGuard, [](BYTE b) { return b == 0xA5; }))
          << "written before the room, sample at " << at;
      if (std::memcmp(sample, stream.data() + at, length) != 0) ++changedInPlace;
    }
    ASSERT_EQ(staging.Drain(), S_OK);
    if (c.inPlace == kWhenRoom) {
      EXPECT_GT(changedInPlace, 0u);  // the later volumes' clocks
    } else if (c.inPlace == kNever) {
      EXPECT_EQ(changedInPlace, 0u);
    }
    std::vector<std::string> names;
    for (int32_t v = 0; v < file.VolumeCount(); ++v) {
      CHeapString name;
      file.GetVolumeName(v, name);
      names.emplace_back(name.Text());
    }
    EXPECT_TRUE(file.Close());
    std::vector<std::string> volumes;
    for (const std::string &name : names) volumes.push_back(ReadWholeFile(name));
    ASSERT_GE(volumes.size(), 2u);
    sets.push_back(volumes);
  }
  for (size_t i = 1; i < sets.size(); ++i) EXPECT_TRUE(sets[i] == sets[0]) << cases[i].what;
}
