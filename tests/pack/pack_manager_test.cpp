// The pack manager's state word, its hooks and its finalization entry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "pack/pack_manager.h"
#include "ps_builder.h"
#include "tests/media/iso_builder.h"
#include "util/byte_codec.h"
#include "tests/testing/isolated_registry.h"
#include "tests/testing/temp_dir.h"

namespace {

// The registry is isolated before the manager is constructed, so even the constructor runs against
// the isolated one.
class PackManager : public ::testing::Test {
 protected:
  void SetUp() override {
    UseIsolatedRegistry();
    pm = std::make_unique<CPackManager>();
  }
  std::unique_ptr<CPackManager> pm;
};

// With no format set, the first buffer is refused and moves the state from 0x8001 to 0x8002; the
// next ones are accepted with their length unchanged. A null buffer or null length is refused even
// then.
TEST_F(PackManager, NewObjectProbesWithoutFormatOnceThenAnswersTrue) {
  EXPECT_EQ(0x8001u, pm->State());
  Bytes bytes(1000, 0x11);
  DWORD length = 1000;
  EXPECT_FALSE(pm->ProcessData(bytes.data(), &length, TRUE, 0));
  EXPECT_EQ(0x8002u, pm->State());
  for (int i = 0; i < 3; ++i) {
    length = 1000;
    EXPECT_TRUE(pm->ProcessData(bytes.data(), &length, TRUE, 0));
    EXPECT_EQ(1000u, length);
  }
  EXPECT_FALSE(pm->ProcessData(nullptr, &length, TRUE, 0));
  EXPECT_FALSE(pm->ProcessData(bytes.data(), nullptr, TRUE, 0));
}

TEST_F(PackManager, SetStreamFormatChoosesThePhase) {
  struct Case {
    DWORD code;
    BOOL accepted;
    DWORD state;
  } cases[] = {
      {0x0101, TRUE, 0x0001}, {0x0102, TRUE, 0x0001}, {0x0103, TRUE, 0x0001}, {0x0104, TRUE, 0x0001},
      {0x0201, TRUE, 0x0001}, {0x0203, TRUE, 0x0001}, {0x0204, TRUE, 0x0001}, {0x0401, TRUE, 0x0001},
      {0x2001, TRUE, 0x0001}, {0x0202, TRUE, 0x0002}, {0x0802, TRUE, 0x0002}, {0x1002, TRUE, 0x0004}, {0x1005, TRUE, 0x0004},
      {0x1009, TRUE, 0x0004}, {0x1007, TRUE, 0x0002}, {0x0803, TRUE, 0x0002}, {0x0000, FALSE, 0x8004},
      {0x1012, TRUE, 0x0002},
      {0x0801, FALSE, 0x8004},
      {0x0105, FALSE, 0x8004}, {0x100A, FALSE, 0x8004},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.accepted, pm->SetStreamFormat(c.code)) << std::hex << c.code;
    EXPECT_EQ(c.state, pm->State()) << std::hex << c.code;
    EXPECT_EQ(c.accepted ? c.code : 0u, pm->StreamFormat()) << std::hex << c.code;
    EXPECT_EQ((c.state & 0x0004) == 0, pm->IsStreamAware(0) != 0) << std::hex << c.code;
    EXPECT_EQ(0u, pm->GetVolumeHeaderSize());
  }
  pm->ResetStreamState(FALSE);
  EXPECT_EQ(0x8004u, pm->State());
  pm->ResetStreamState(TRUE);
  EXPECT_EQ(0x8001u, pm->State());
}

TEST_F(PackManager, ProbeEndsAfterTwentyFiveWrites) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  // Packs, but never an anchor: the probe keeps answering "not done".
  Bytes stream;
  for (int i = 0; i < 4; ++i) {
    Append(stream, Mpeg2PackHeader(i * 0x10));
    Append(stream, Mpeg2Packet(0xE0, 2, 0x1000 + i, 0, 100));
  }
  for (uint32_t write = 1; write <= 25; ++write) {
    DWORD length = static_cast<DWORD>(stream.size());
    EXPECT_TRUE(pm->ProcessData(stream.data(), &length, TRUE, 0)) << write;
    EXPECT_EQ(write, pm->ProgramStream().ProbeCount());
    EXPECT_EQ(write < 25 ? 0x0001u : 0x0002u, pm->State()) << write;
  }
}

// After a stream whose probe allocated the header block, a new stream
// without headers scans "with header" but has none to write.
TEST_F(PackManager, LeftoverHeaderBlockWritesNothing) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  // The first stream carries a system header and a packet with both stamps, PTS 0x1000 and DTS
  // 0x0A00. It must leave a header size other than 0, or the second half would prove nothing.
  Bytes first = Mpeg2PackHeader(0);
  Append(first, SystemHeader());
  Append(first, Mpeg2Packet(0xE0, 3, 0x1000, 0x0A00, 100));
  Append(first, Mpeg2PackHeader(0x10));
  DWORD length = static_cast<DWORD>(first.size());
  pm->ProcessData(first.data(), &length, FALSE, 0);
  ASSERT_NE(0u, pm->GetVolumeHeaderSize());

  pm->ResetStreamState(TRUE);
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  Bytes plain;
  for (int i = 0; i < 3; ++i) {
    Append(plain, Mpeg2PackHeader(i));
    Append(plain, Mpeg2Packet(0xE0, 3, 0x1000 + i * 0x100, 0x0A00 + i * 0x100, 100));
  }
  length = static_cast<DWORD>(plain.size());
  EXPECT_FALSE(pm->ProcessData(plain.data(), &length, FALSE, 0));
  EXPECT_EQ(static_cast<DWORD>(kPhaseScanningWithHeader), pm->State());
  EXPECT_EQ(0u, pm->GetVolumeHeaderSize());
  // The size is filled in although no pointer comes back, so a caller must test the pointer, not
  // the size.
  DWORD size = 0;
  EXPECT_EQ(nullptr, pm->GetVolumeHeader(&size, TRUE));
  EXPECT_NE(0u, size);
  EXPECT_EQ(nullptr, pm->GetVolumeHeader(nullptr, TRUE));
}

// The first write under an elementary stream code chooses the route: frames
// without a pack are scanned as an elementary stream (its splitter's empty
// head), packs go on to the program stream probe (which stores their
// headers), and a scanned code whose bytes show neither passes through
// whole.
TEST_F(PackManager, TheFirstWriteOfAnElementaryCodeChoosesItsSplitter) {
  Bytes sequence = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81};
  sequence.resize(4096, 0x00);
  Bytes program = Mpeg2PackHeader(0);
  Append(program, SystemHeader());
  Append(program, Mpeg2Packet(0xE0, 2, 0x1000, 0, 100));
  Append(program, Mpeg2PackHeader(0x10));
  const Bytes noise(4096, 0x5A);
  struct Case {
    const char *name;
    DWORD code;
    Bytes bytes;
    BOOL answer;
    DWORD state;
    bool whole;       // the write is taken whole
    DWORD headerSize; // the probe stored the opening pack's headers
  } cases[] = {
      {"video frames under a program code", 0x0203, sequence, FALSE, 0x0002, false, 0},
      {"packs under a program code", 0x0203, program, TRUE, 0x0001, false, 14 + 18},
      {"neither under a scanned code", 0x0803, noise, TRUE, 0x0004, true, 0},
      {"neither under AC-3", 0x1007, noise, TRUE, 0x0004, true, 0},
  };
  for (Case &c : cases) {
    ASSERT_TRUE(pm->SetStreamFormat(c.code)) << c.name;
    DWORD length = static_cast<DWORD>(c.bytes.size());
    EXPECT_EQ(c.answer, pm->ProcessData(c.bytes.data(), &length, FALSE, 0)) << c.name;
    EXPECT_EQ(c.state, pm->State()) << c.name;
    if (c.whole) {
      EXPECT_EQ(c.bytes.size(), length) << c.name;
    }
    EXPECT_EQ(c.headerSize, pm->GetVolumeHeaderSize()) << c.name;
    EXPECT_FALSE(pm->IsSplitPending()) << c.name;
    // Later writes keep the route: a pass-through stream answers true.
    length = static_cast<DWORD>(c.bytes.size());
    if (c.state == 0x0004) {
      EXPECT_TRUE(pm->ProcessData(c.bytes.data(), &length, TRUE, 0)) << c.name;
    }
  }
}

TEST_F(PackManager, AviWithoutSeeksMayRollOverOnlyWhileProbing) {
  ASSERT_TRUE(pm->SetStreamFormat(0x2001));
  Bytes bytes(4096, 0);
  for (int write = 1; write <= 25; ++write) {
    DWORD length = 4096;
    EXPECT_TRUE(pm->ProcessData(bytes.data(), &length, TRUE, 0)) << write;
  }
  EXPECT_EQ(0x0002u, pm->State());
  // The 25th write already left the state at 0x0002 and still answered TRUE; the change first
  // shows in the answer to the 26th.
  DWORD length = 4096;
  EXPECT_FALSE(pm->ProcessData(bytes.data(), &length, TRUE, 0));
}

// Bytes of one chunk: id, size, `size` bytes of `fill`.
Bytes AviChunk(const char *id, uint32_t size, BYTE fill = 0) {
  Bytes chunk(8 + size, fill);
  memcpy(chunk.data(), id, 4);
  PutLE32(chunk.data() + 4, size);
  return chunk;
}

// An AVI stream's first data write behind a seek past the header area takes
// the header space (0x0110); its main header locks it (0x0210), and only
// then does the finalization run the rebuild.
TEST_F(PackManager, FinalizationFollowsTheAviBits) {
  ASSERT_TRUE(pm->SetStreamFormat(0x0201));
  EXPECT_TRUE(pm->FinalizeVolumes());
  EXPECT_FALSE(pm->CommitFinalization());

  TempDir dir;
  ASSERT_TRUE(pm->SetStreamFormat(0x2001));
  ASSERT_TRUE(pm->Open(CHeapString(dir.File("movie.avi").c_str()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr, 0));
  ASSERT_TRUE(pm->SetPosition(2048, nullptr, FILE_BEGIN));
  Bytes frame = AviChunk("00dc", 8, 0x55);
  DWORD length = static_cast<DWORD>(frame.size());
  EXPECT_FALSE(pm->ProcessData(frame.data(), &length, FALSE, 0));
  EXPECT_EQ(0x0110u, pm->State());
  EXPECT_EQ(2048u, pm->GetVolumeHeaderSize());
  EXPECT_FALSE(pm->FinalizeVolumes());
  EXPECT_EQ(0x0110u, pm->State());
  Bytes header = AviChunk("avih", 56);
  length = static_cast<DWORD>(header.size());
  EXPECT_FALSE(pm->ProcessData(header.data(), &length, FALSE, 0));
  EXPECT_EQ(0x0210u, pm->State());
  // Nothing reached the disk: no header area to rebuild from. The rebuild
  // fails, and the state keeps that.
  EXPECT_FALSE(pm->FinalizeVolumes());
  EXPECT_EQ(0x1810u, pm->State());
  EXPECT_EQ(0x0800u, pm->FinalizationBits());
  EXPECT_TRUE(pm->RebuildFailed());
  EXPECT_TRUE(pm->FinalizeVolumes());
  EXPECT_TRUE(pm->FinalizeVolumes());
  EXPECT_EQ(0x1810u, pm->State());
  pm->Close();
}

TEST_F(PackManager, SeeksAreRememberedAndPendingBytesSurviveOnlyAMatchingLength) {
  TempDir dir;
  ASSERT_TRUE(pm->SetStreamFormat(0x2001));
  ASSERT_TRUE(pm->Open(CHeapString(dir.File("movie.avi").c_str()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr, 0));
  ASSERT_TRUE(pm->SetPosition(100, nullptr, FILE_BEGIN));
  ASSERT_TRUE(pm->SetPosition(250, nullptr, FILE_BEGIN));
  EXPECT_EQ(250, pm->AviTracker().LastSeekPosition());
  EXPECT_EQ(150, pm->AviTracker().LastSeekDistance());

  // A write holding all but 100 bytes of a chunk.
  Bytes piece = AviChunk("00dc", 1000, 0x55);
  piece.resize(908);
  DWORD length = static_cast<DWORD>(piece.size());
  pm->ProcessData(piece.data(), &length, FALSE, 0);
  ASSERT_EQ(100u, pm->AviTracker().PendingChunkBytes());
  Bytes buffer(200);
  DWORD read = 0;
  pm->Read(buffer.data(), 150, &read);
  EXPECT_EQ(100u, pm->AviTracker().PendingChunkBytes());
  pm->Read(buffer.data(), 10, &read);
  EXPECT_EQ(0u, pm->AviTracker().PendingChunkBytes());
  pm->Close();
}

// The state word the sink and the page read is built from the typed state:
// every word reads back the same, the typed flags land on their bits, and a
// phase byte that is no single phase leaves the phase.
TEST(PackStateWord, WordsReadBackTheSameAndFlagsLandOnTheirBits) {
  for (DWORD word : {0x0001u, 0x0002u, 0x0004u, 0x0008u, 0x0010u, 0x0110u, 0x0210u, 0x0410u, 0x0810u, 0x1810u,
                     0x8001u, 0x8004u}) {
    EXPECT_EQ(word, PackState::FromWord(word).Word()) << std::hex << word;
  }
  PackState state = PackState::FromWord(kPhaseTracking);
  state.headerSpaceKnown = true;
  EXPECT_EQ(0x0110u, state.Word());
  state.headerSpaceKnown = false;
  state.locked = true;
  EXPECT_EQ(0x0210u, state.Word());
  state.SetWord(0x0003u | kStateFinalized);
  EXPECT_EQ(PackPhase::kTracking, state.phase);
  EXPECT_EQ(0x0810u, state.Word());
}

// Fragmented MP4 goes to its splitter: the head of every later volume is
// the initialization segment the first write carried, its free box left out.
TEST_F(PackManager, FragmentedMp4KeepsItsInitSegmentAsTheVolumeHeader) {
  ASSERT_TRUE(pm->SetStreamFormat(0x1012));
  IsoBytes stream = Join({InitSegment(), Fragment(FragmentSpec{}), Fragment(FragmentSpec{})});
  DWORD length = static_cast<DWORD>(stream.size());
  EXPECT_FALSE(pm->ProcessData(stream.data(), &length, FALSE, 1));
  EXPECT_EQ(length, stream.size());
  const size_t freeBox = 16;
  EXPECT_EQ(pm->GetVolumeHeaderSize(), InitSegment().size() - freeBox);
  DWORD size = 0;
  const BYTE *header = pm->GetVolumeHeader(&size, TRUE);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(size, InitSegment().size() - freeBox);
  EXPECT_EQ(std::memcmp(header + 4, "ftyp", 4), 0);
  EXPECT_EQ(std::memcmp(header + GetBE32(header) + 4, "moov", 4), 0);
}

}  // namespace
