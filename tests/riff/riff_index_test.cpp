/*
 * Checks the AVI index class against chunks assembled in memory. Tests hand the finished bytes to
 * a CRiffIndexBase as a begin/end window, parse them, then query or edit the entries; the writing
 * tests inspect the bytes that WriteIndex leaves in that same buffer. Because the index works
 * directly on the builder's memory, a builder must be complete before Begin() and End() are taken,
 * since growing it may move the bytes, and it must outlive the index.
 */
#include "riff/riff_index_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/byte_codec.h"
#include "tests/riff/riff_builder.h"

namespace {

// "indx" with `slots` 16-byte slots, `inUse` claimed, entries for ix00, ix01 ...
RiffBuilder SuperIndex(uint32_t slots, uint32_t inUse, uint32_t filled) {
  RiffBuilder b;
  // The 24 bytes are the index header behind the 8-byte chunk header, and four longs make one
  // 16-byte entry, so 10 slots give a chunk size of 184. `inUse` goes into the header unchecked
  // against `filled`.
  b.Chunk("indx", 24 + 16 * slots).IndexHeader(4, 0, 0, inUse, "00dc", 0);
  for (uint32_t i = 0; i < slots; ++i) {
    if (i < filled) {
      // A super index entry is a 64-bit offset, a 32-bit size and a 32-bit duration. Three filled
      // slots point to 100000, 105000 and 110000.
      b.U64(100000 + i * 5000).U32(4008).U32(25);
    } else {
      b.Zeros(16);
    }
  }
  return b;
}

// "ix00" standard index with entries (relative offset, stored size).
RiffBuilder StandardIndex(uint64_t baseOffset, const std::vector<std::pair<uint32_t, uint32_t>> &entries,
                          uint32_t slots, const char *id = "ix00", const char *chunkId = "00dc") {
  RiffBuilder b;
  b.Chunk(id, 24 + 8 * slots).IndexHeader(2, 0, 1, static_cast<uint32_t>(entries.size()), chunkId, baseOffset);
  for (const auto &e : entries) b.U32(e.first).U32(e.second);
  // Needs slots >= entries.size(): the subtraction is unsigned and would wrap to an enormous
  // padding.
  b.Zeros(8 * (slots - entries.size()));
  return b;
}

// Walks the entries by position, from 0 to the count. A failed lookup is reported without ending
// the loop, so the list still has one element per entry.
std::vector<uint64_t> Offsets(CRiffIndexBase &index) {
  std::vector<uint64_t> out;
  for (int32_t i = 0; static_cast<uint64_t>(i) < index.GetEntryCount(); ++i) {
    uint64_t offset = 0;
    EXPECT_TRUE(index.GetEntryOffset(offset, i));
    out.push_back(offset);
  }
  return out;
}

}  // namespace

// The type byte selects first: 0 gives kind 5 with either subtype tried, 1 gives kind 4 for
// subtype 1 and otherwise 3. Types 2 and 0x7F give kind 2 with subtype 0. From 0x80 up, the
// subtype must have its top bit set too, giving kind 1; 0x80/0x7F sits just below that limit and
// gives 0.
TEST(RiffIndex, KindTable) {
  struct Case {
    uint8_t type;
    uint8_t subType;
    uint32_t kind;
  };
  const Case cases[] = {
      {0, 0, 5}, {0, 7, 5}, {1, 0, 3}, {1, 1, 4}, {1, 2, 3}, {2, 0, 2}, {2, 1, 0},
      {0x7F, 0, 2}, {0x80, 0x80, 1}, {0xFF, 0x90, 1}, {0x80, 0x7F, 0}, {0x80, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(IndexKindOf(c.type, c.subType), c.kind) << int(c.type) << "/" << int(c.subType);
}

// The count comes from the header's entries in use, the capacity from the chunk size: (184 - 24) /
// 16 = 10 slots, of which 3 are read.
TEST(RiffIndex, SuperIndexReadsEntriesInUseAndReportsCapacity) {
  RiffBuilder b = SuperIndex(10, 3, 3);
  CRiffIndexBase index(b.Begin(), b.End());
  ASSERT_TRUE(index.ParseIndex(true));
  EXPECT_EQ(index.GetEntryCount(), 3u);
  uint32_t kind = 0;
  index.GetIndexKind(kind);
  EXPECT_EQ(kind, 5u);
  uint32_t capacity = 0;
  ASSERT_TRUE(index.GetCapacity(capacity));
  EXPECT_EQ(capacity, 10u);
  EXPECT_EQ(Offsets(index), (std::vector<uint64_t>{100000, 105000, 110000}));
  EXPECT_EQ(index.GetTotalSize(), 3u * 4008);
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 105000));
  EXPECT_EQ(info.size, 4008u);
  EXPECT_EQ(info.code, kCodeCompressedVideo);
  // Lookup by offset needs an exact match; an offset one byte inside the entry finds nothing.
  EXPECT_FALSE(index.GetEntryChunkInfo(info, 105001));
  uint64_t offset = 0;
  // Positions run from 0 to 2, so the count itself is already out of range.
  EXPECT_FALSE(index.GetEntryOffset(offset, 3));
  EXPECT_FALSE(index.GetEntryOffset(offset, -1));
}

TEST(RiffIndex, HeaderTypeDoesNotOverrideTheChunkId) {
  // "indx" saying "index of chunks" is still a super index; "ix##" saying
  // "index of indexes" is one too.
  RiffBuilder indx;
  indx.Chunk("indx", 24 + 16).IndexHeader(4, 0, 1, 1, "00dc", 0).U64(7000).U32(100).U32(3);
  CRiffIndexBase a(indx.Begin(), indx.End());
  ASSERT_TRUE(a.ParseIndex(true));
  uint32_t kind = 0;
  a.GetIndexKind(kind);
  EXPECT_EQ(kind, 5u);
  uint64_t offset = 0;
  // The entry holds an absolute 64-bit offset, so 7000 comes back as stored, with no base or
  // header length added.
  ASSERT_TRUE(a.GetEntryOffset(offset, 0));
  EXPECT_EQ(offset, 7000u);
  RiffBuilder ix;
  ix.Chunk("ix03", 24 + 16).IndexHeader(4, 0, 0, 1, "03wb", 0).U64(9000).U32(100).U32(3);
  CRiffIndexBase c(ix.Begin(), ix.End());
  ASSERT_TRUE(c.ParseIndex(true));
  c.GetIndexKind(kind);
  EXPECT_EQ(kind, 5u);
}

TEST(RiffIndex, StandardIndexKeyFlagsAndBase) {
  // Entry offsets are relative to the base: 992 + 8 = 1000 and 992 + 5008 = 6000. Bit 31 of the
  // size marks a frame that is not a key frame, so 0x80001000 is 4096 bytes with the mark set.
  RiffBuilder b = StandardIndex(992, {{8, 0x00001000}, {5008, 0x80001000}}, 4);
  CRiffIndexBase index(b.Begin(), b.End());
  ASSERT_TRUE(index.ParseIndex(true));
  EXPECT_EQ(index.GetBase(), 992u);
  EXPECT_EQ(Offsets(index), (std::vector<uint64_t>{1000, 6000}));
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 1000));
  EXPECT_EQ(info.size, 4096u);
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 6000));
  EXPECT_EQ(info.size, 4096u) << "bit 31 is not part of the size";
  EXPECT_EQ(index.GetTotalSize(), 8192u);
  uint32_t id = 0;
  EXPECT_TRUE(index.GetCommonChunkId(id));
  EXPECT_EQ(id, FourccOf("00dc"));
  // Written back: the same base and relative offsets, key flags preserved.
  std::vector<unsigned char> before = b.bytes;
  ASSERT_TRUE(index.WriteIndex());
  EXPECT_EQ(b.bytes, before);
}

TEST(RiffIndex, WriteIndexComputesBaseAndZerosRemainingSlots) {
  RiffBuilder b = StandardIndex(0, {}, 6);
  // Slots start at byte 32, behind 8 bytes of chunk header and 24 of index header. With no entries
  // in use the parser ignores this filler, and the write has to clear what it leaves unused.
  for (size_t i = 32; i < b.Size(); ++i) b.bytes[i] = 0xEE;  // stale slots
  CRiffIndexBase index(b.Begin(), b.End());
  ASSERT_TRUE(index.ParseIndex(true));
  RiffBuilder data;
  data.Plain("00dc", 100);
  CRiffChunkBase chunk(data.Begin(), data.End());
  // AddEntry takes the position of the chunk's header, but a standard index stores where the data
  // starts, 8 bytes on: 992 becomes 1000 and 1992 becomes 2000.
  ASSERT_TRUE(index.AddEntry(992, chunk, 0, 0, kAviifKeyframe));
  ASSERT_TRUE(index.AddEntry(1992, chunk, 0, 0, 0));
  EXPECT_EQ(Offsets(index), (std::vector<uint64_t>{1000, 2000}));
  ASSERT_TRUE(index.WriteIndex());
  EXPECT_EQ(GetLE32(b.Begin() + 4), 24u + 48) << "the chunk keeps its size";
  EXPECT_EQ(GetLE16(b.Begin() + 8), 2u);
  EXPECT_EQ(GetLE32(b.Begin() + 12), 2u);
  EXPECT_EQ(GetLE32(b.Begin() + 16), FourccOf("00dc"));
  // The base is chosen 8 below the first data offset, 1000 - 8 = 992, so the relative offsets
  // become 1000 - 992 = 8 and 2000 - 992 = 1008.
  EXPECT_EQ(GetLE64(b.Begin() + 20), 992u);
  EXPECT_EQ(GetLE32(b.Begin() + 32), 8u);
  EXPECT_EQ(GetLE32(b.Begin() + 36), 100u);
  EXPECT_EQ(GetLE32(b.Begin() + 40), 1008u);
  // 0x64 is the size of 100; bit 31 is set because this entry was added without kAviifKeyframe.
  EXPECT_EQ(GetLE32(b.Begin() + 44), 0x80000064u);
  // Two 8-byte entries end at 32 + 16 = 48; the four slots behind them must no longer hold 0xEE.
  for (size_t i = 48; i < b.Size(); ++i) ASSERT_EQ(b.bytes[i], 0) << i;
  CRiffIndexBase again(b.Begin(), b.End());
  ASSERT_TRUE(again.ParseIndex(true));
  EXPECT_EQ(Offsets(again), (std::vector<uint64_t>{1000, 2000}));
}

TEST(RiffIndex, WriteIndexStaysInsideTheChunkAndCountsWhatFits) {
  // Four entries written into a chunk of two slots whose window runs on past
  // the chunk: the bytes after it are not touched, and nEntriesInUse says
  // how many entries the chunk holds.
  RiffBuilder other = StandardIndex(0, {{100, 1}, {200, 1}, {300, 1}, {400, 1}}, 4);
  CRiffIndexBase index(other.Begin(), other.End());
  ASSERT_TRUE(index.ParseIndex(true));
  // Two slots make this chunk 8 + 24 + 16 = 48 bytes long, so the "01wb" chunk starts at 48, just
  // where a third entry would go.
  RiffBuilder b = StandardIndex(0, {}, 2);
  b.Plain("01wb", 8, 0x5A);
  // Attaching another window keeps the loaded entries, so the next write puts the four parsed from
  // `other` into this buffer.
  ASSERT_TRUE(index.AttachBuffer(b.Begin(), b.End(), false));
  ASSERT_TRUE(index.WriteIndex());
  EXPECT_EQ(GetLE32(b.Begin() + 12), 2u);
  // The first offset is 100, so the base is 92 and the two entries that fit are stored as 100 - 92
  // = 8 and 200 - 92 = 108.
  EXPECT_EQ(GetLE32(b.Begin() + 32), 8u);
  EXPECT_EQ(GetLE32(b.Begin() + 40), 108u);
  EXPECT_EQ(memcmp(b.Begin() + 48, "01wb", 4), 0);
  for (size_t i = 48 + 8; i < b.Size(); ++i) ASSERT_EQ(b.bytes[i], 0x5A) << i;

  // A merge into the small chunk stops at its capacity.
  CRiffIndexBase small(b.Begin(), b.End());
  ASSERT_TRUE(small.ParseIndex(true));
  // Running out of slots is not a failure here: the merge returns true with two of the four
  // entries taken.
  EXPECT_TRUE(small.MergeRange(index, -1, -1, false));
  EXPECT_EQ(small.GetEntryCount(), 2u);
}

TEST(RiffIndex, MalformedHeadersStayInsideTheWindow) {
  struct Case {
    const char *name;
    RiffBuilder bytes;
    bool ok;
    uint64_t count;
  };
  // The size in the chunk header and the number of entries really present are set independently,
  // so a chunk can claim more slots than its bytes provide.
  auto header = [](int16_t longs, uint32_t inUse, uint32_t size, size_t present) {
    RiffBuilder b;
    b.Chunk("ix00", size).IndexHeader(longs, 0, 1, inUse, "00dc", 0);
    for (size_t i = 0; i < present; ++i) b.U32(static_cast<uint32_t>(8 + 16 * i)).U32(4);
    return b;
  };
  RiffBuilder truncatedHeader;
  // Only 8 of the 24 index header bytes are there, although the chunk claims them all.
  truncatedHeader.Chunk("ix00", 24).U16(2).U8(0).U8(1).U32(1);
  RiffBuilder shortEntries;  // wLongsPerEntry 1 is too small for a standard entry
  shortEntries.Chunk("ix00", 24 + 8).IndexHeader(1, 0, 1, 2, "00dc", 0).U32(8).U32(4);
  // Three entries in use, but the second slot is all zero: reading ends there and the valid third
  // entry is not reached.
  RiffBuilder zeroSlot = header(2, 3, 24 + 24, 1);
  zeroSlot.Zeros(8).U32(40).U32(4);
  // A payload of 23 bytes holds one 16-byte entry; the 7 bytes left over are no entry.
  RiffBuilder idx1Odd;
  idx1Odd.Chunk("idx1", 16 + 7).Id("00dc").U32(0x10).U32(4).U32(100).Zeros(7);
  // Columns are what ParseIndex returns and how many entries it keeps. The count is held to the
  // smallest of the entries claimed, the slots in the chunk and the slots in the window: a million
  // claimed in 16 bytes of slots gives 2. Hitting such a limit still counts as success. So does
  // 0x7FFF longs, where one entry takes 131068 bytes and none fits; a zero or negative entry
  // length fails.
  Case cases[] = {
      {"entries in use past the chunk", header(2, 1000000, 24 + 16, 2), true, 2},
      {"entries in use past the window", header(2, 5, 24 + 800, 3), true, 3},
      {"chunk size past the window", header(2, 2, 0xFFFFFFF0u, 2), true, 2},
      {"wLongsPerEntry 0", header(0, 2, 24 + 16, 2), false, 0},
      {"wLongsPerEntry negative", header(-2, 2, 24 + 16, 2), false, 0},
      {"wLongsPerEntry 0x7FFF", header(0x7FFF, 2, 24 + 16, 2), true, 0},
      {"header cut by the window", truncatedHeader, false, 0},
      {"entry smaller than its layout", shortEntries, false, 0},
      {"all-zero slot in use ends reading", zeroSlot, false, 1},
      {"idx1 of odd size", idx1Odd, true, 1},
  };
  for (Case &c : cases) {
    // Copy into an exact-size heap block so ASan sees any stray access.
    std::vector<unsigned char> exact(c.bytes.bytes);
    CRiffIndexBase index(exact.data(), exact.data() + exact.size());
    EXPECT_EQ(index.ParseIndex(true), c.ok) << c.name;
    EXPECT_EQ(index.GetEntryCount(), c.count) << c.name;
    uint32_t capacity = 0;
    index.GetCapacity(capacity);
    // The result differs from row to row and is not checked; the call is here so that a write
    // outside the block would be caught as well.
    index.WriteIndex();
    EXPECT_EQ(exact.size(), c.bytes.Size());
  }
}

TEST(RiffIndex, OldIndexReadAndWritten) {
  RiffBuilder b;
  // Old index entries are id, flags, offset and size. The offset is that of the chunk header: a
  // chunk at 4 with 8 header bytes and 1000 data bytes ends at 1012, where the next one starts.
  b.Chunk("idx1", 48).Id("00dc").U32(0x10).U32(4).U32(1000).Id("01wb").U32(0).U32(1012).U32(200).Zeros(16);
  CRiffIndexBase index(b.Begin(), b.End());
  EXPECT_FALSE(index.ParseIndex(true)) << "the empty slot ends reading";
  EXPECT_EQ(Offsets(index), (std::vector<uint64_t>{4, 1012}));
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 1012));
  EXPECT_EQ(info.code, kCodeAudio);
  uint32_t id = 1;
  // "00dc" and "01wb" have no id in common. The call then fails and also sets its output to 0,
  // which the starting value of 1 makes visible.
  EXPECT_FALSE(index.GetCommonChunkId(id));
  EXPECT_EQ(id, 0u);
  ASSERT_TRUE(index.WriteIndex());
  // The first entry's flags sit at 8 + 4 = 12 and the second's 16 bytes later, so 0x10 becomes
  // 0x110 and 0 becomes 0x100.
  EXPECT_EQ(GetLE32(b.Begin() + 12), 0x110u) << "AVIIF_NOTIME added";
  EXPECT_EQ(GetLE32(b.Begin() + 28), 0x100u);
  EXPECT_EQ(GetLE32(b.Begin() + 32), 1012u);
}

TEST(RiffIndex, FieldAndTimedEntriesRoundTrip) {
  RiffBuilder field;
  // Three longs make a 12-byte entry; the third, 77, belongs to the second field and must survive
  // the round trip, as must bit 31 of the size.
  field.Chunk("ix00", 24 + 24).IndexHeader(3, 1, 1, 1, "00db", 5000).U32(8).U32(0x80000010).U32(77).Zeros(12);
  CRiffIndexBase f(field.Begin(), field.End());
  ASSERT_TRUE(f.ParseIndex(true));
  uint32_t kind = 0;
  f.GetIndexKind(kind);
  EXPECT_EQ(kind, 4u);
  EXPECT_EQ(Offsets(f), (std::vector<uint64_t>{5008}));
  std::vector<unsigned char> before = field.bytes;
  ASSERT_TRUE(f.WriteIndex());
  EXPECT_EQ(field.bytes, before);

  RiffBuilder timed;
  // The offset is too large for 32 bits, so it only comes back intact if all 64 are read and
  // written.
  timed.Chunk("ix01", 24 + 32).IndexHeader(4, 0, 2, 1, "01wb", 0).U64(123456789012ULL).U32(64).U32(9).Zeros(16);
  CRiffIndexBase t(timed.Begin(), timed.End());
  ASSERT_TRUE(t.ParseIndex(true));
  t.GetIndexKind(kind);
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(Offsets(t), (std::vector<uint64_t>{123456789012ULL}));
  before = timed.bytes;
  ASSERT_TRUE(t.WriteIndex());
  EXPECT_EQ(timed.bytes, before);
}

TEST(RiffIndex, AddEntryForDataAndForIndexChunks) {
  RiffBuilder super = SuperIndex(4, 0, 0);
  CRiffIndexBase index(super.Begin(), super.End());
  ASSERT_TRUE(index.ParseIndex(true));
  RiffBuilder data;
  data.Plain("00dc", 100);
  CRiffChunkBase dataChunk(data.Begin(), data.End());
  // A data chunk is entered by where its data starts, hence the lookup at 5000 + 8 = 5008 and the
  // size of 100 without the header.
  ASSERT_TRUE(index.AddEntry(5000, dataChunk, 0, 0, 0));
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 5008));
  EXPECT_EQ(info.size, 100u);

  // 123 slots give 24 + 8 * 123 = 1008 bytes of payload.
  RiffBuilder ix = StandardIndex(0, {{100, 10}, {200, 10}}, 123, "ix01", "01wb");
  ASSERT_EQ(GetLE32(ix.Begin() + 4), 1008u);
  CRiffChunkBase ixChunk(ix.Begin(), ix.End());
  // An index chunk, unlike a data chunk, is entered by its header position and full length: 9000
  // stays 9000 and the size is 1008 + 8 = 1016.
  ASSERT_TRUE(index.AddEntry(9000, ixChunk, 50, 0, 0));
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 9000));
  EXPECT_EQ(info.size, 1016u);
  EXPECT_EQ(info.fourcc, FourccOf("01wb")) << "the super index entry carries the data chunks' id";

  // Capacity 4 keeps one slot free: the fourth add fails.
  ASSERT_TRUE(index.AddEntry(20000, dataChunk, 0, 0, 0));
  EXPECT_FALSE(index.AddEntry(30000, dataChunk, 0, 0, 0));
  EXPECT_EQ(index.GetEntryCount(), 3u);
}

TEST(RiffIndex, ReplacingKeepsTotalTheSumOfSizes) {
  RiffBuilder b = StandardIndex(0, {}, 10);
  CRiffIndexBase index(b.Begin(), b.End());
  ASSERT_TRUE(index.ParseIndex(true));
  RiffBuilder small;
  small.Plain("00dc", 10);
  RiffBuilder large;
  large.Plain("00dc", 300);
  CRiffChunkBase smallChunk(small.Begin(), small.End());
  CRiffChunkBase largeChunk(large.Begin(), large.End());
  ASSERT_TRUE(index.AddEntry(100, smallChunk, 0, 0, 0));
  ASSERT_TRUE(index.AddEntry(200, smallChunk, 0, 0, 0));
  // Offset 100 is already present, so its size is replaced instead of a third entry being added.
  // The total has to drop the old 10 before adding 300: 10 + 300 = 310.
  ASSERT_TRUE(index.AddEntry(100, largeChunk, 0, 0, 0));
  EXPECT_EQ(index.GetEntryCount(), 2u);
  EXPECT_EQ(index.GetTotalSize(), 310u);
  // Removal goes by the stored data offset, 200 + 8 = 208, and a second attempt finds nothing left
  // to remove.
  ASSERT_TRUE(index.RemoveEntry(208));
  EXPECT_FALSE(index.RemoveEntry(208));
  EXPECT_EQ(index.GetTotalSize(), 300u);
  // Reset forgets the chunk, not the entries: total still matches them.
  index.Reset();
  EXPECT_EQ(index.GetEntryCount(), 1u);
  EXPECT_EQ(index.GetTotalSize(), 300u);
  ASSERT_TRUE(index.ClearEntries());
  EXPECT_EQ(index.GetTotalSize(), 0u);
}

TEST(RiffIndex, MergeRangeStreamCountAndShift) {
  RiffBuilder a = StandardIndex(0, {}, 16);
  RiffBuilder bBytes = StandardIndex(0, {{100, 10}, {200, 20}, {300, 30}}, 3);
  RiffBuilder cBytes = StandardIndex(0, {{150, 1}, {250, 2}}, 2, "ix01", "01wb");
  CRiffIndexBase target(a.Begin(), a.End());
  CRiffIndexBase video(bBytes.Begin(), bBytes.End());
  CRiffIndexBase audio(cBytes.Begin(), cBytes.End());
  ASSERT_TRUE(target.ParseIndex(true));
  ASSERT_TRUE(video.ParseIndex(true));
  ASSERT_TRUE(audio.ParseIndex(true));

  // The pair -1, -1 means no limit on either side. The last argument says whether the target keeps
  // the entries it already has.
  EXPECT_TRUE(target.MergeRange(video, -1, -1, false));
  EXPECT_EQ(target.GetEntryCount(), 3u);
  EXPECT_EQ(target.GetTotalSize(), 60u);
  EXPECT_TRUE(target.MergeRange(video, -1, -1, true));
  EXPECT_EQ(target.GetEntryCount(), 3u) << "merging the same entries twice changes nothing";
  EXPECT_EQ(target.GetTotalSize(), 60u);
  // Both limits are inclusive, so 200 and 300 are taken; with false, the earlier entry at 100 is
  // gone.
  EXPECT_TRUE(target.MergeRange(video, 200, 300, false));
  EXPECT_EQ(Offsets(target), (std::vector<uint64_t>{200, 300}));
  // An index refuses to be merged into itself.
  EXPECT_FALSE(target.MergeRange(target, -1, -1, true));

  // With both flags true the target keeps its entries, the new ones are sorted in by offset, and
  // the source is left empty.
  EXPECT_TRUE(target.MergeStream(audio, 1, true, true));
  EXPECT_EQ(Offsets(target), (std::vector<uint64_t>{150, 200, 250, 300}));
  EXPECT_EQ(audio.GetEntryCount(), 0u);
  EXPECT_EQ(audio.GetTotalSize(), 0u);
  // With both flags false it is the reverse: the source keeps its three entries and the target's
  // old ones are dropped.
  EXPECT_TRUE(target.MergeStream(video, 0, false, false));
  EXPECT_EQ(video.GetEntryCount(), 3u);
  EXPECT_EQ(Offsets(target), (std::vector<uint64_t>{100, 200, 300}));

  uint64_t count = 0;
  ASSERT_TRUE(target.CountRange(count, -1, -1));
  EXPECT_EQ(count, 3u);
  ASSERT_TRUE(target.CountRange(count, 150, 300));
  EXPECT_EQ(count, 2u);
  // The range lies strictly between the entries at 100 and 200, and an empty result still counts
  // as success.
  ASSERT_TRUE(target.CountRange(count, 101, 199));
  EXPECT_EQ(count, 0u);

  // Lookup has to follow the move: the entry once at 200 must be found at 150. Sizes are
  // untouched, so the total stays 60.
  ASSERT_TRUE(target.ShiftOffsets(-50));
  EXPECT_EQ(Offsets(target), (std::vector<uint64_t>{50, 150, 250}));
  EXPECT_EQ(target.GetTotalSize(), 60u);
  RiffChunkInfo info;
  EXPECT_TRUE(target.GetEntryChunkInfo(info, 150));
}

TEST(RiffIndex, BlankingWithJunkKeepsExtentAndUntypes) {
  RiffBuilder b = StandardIndex(0, {{100, 10}}, 4);
  // Appended before any pointer is taken. The index chunk fills bytes 0 to 63 and this one starts
  // at 64, outside the window the index gets.
  b.Plain("00dc", 4);
  CRiffIndexBase index(b.Begin(), b.Begin() + 24 + 32 + 8);
  ASSERT_TRUE(index.ParseIndex(true));
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetChunkInfo(info));
  // An index header may be turned into junk but not into another chunk type such as a stream
  // header.
  info.code = kCodeStrh;
  EXPECT_FALSE(index.WriteHeader(info));
  info.code = kCodeJunk;
  info.fourcc = FourccOf("JUNK");
  ASSERT_TRUE(index.WriteHeader(info));
  // Starts at 9 so that the 0 must come from the call. Once the chunk is junk it has no index
  // kind, and WriteIndex refuses it.
  uint32_t kind = 9;
  index.GetIndexKind(kind);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(GetLE32(b.Begin() + 4), 56u);
  EXPECT_FALSE(index.WriteIndex());
  // A second object covers the whole buffer, because the index's own window ends at byte 64. The
  // kept size of 24 + 32 = 56 leads the walk to 56 + 8 = 64.
  CRiffChunkBase walk(b.Begin(), b.End());
  unsigned char *next = nullptr;
  ASSERT_TRUE(walk.GetNextChunk(next));
  EXPECT_EQ(next, b.Begin() + 64);
}

TEST(RiffIndex, EncodeRefusesEntriesTheLayoutCannotHold) {
  RiffBuilder b = StandardIndex(0, {}, 4);
  CRiffIndexBase index(b.Begin(), b.End());
  ASSERT_TRUE(index.ParseIndex(true));
  unsigned char raw[8];
  IndexEntry far;
  // The base is 0, so the relative offset equals the absolute one, and 0x100000008 needs 33 bits.
  far.offset = 0x100000000ULL + 8;
  far.size = 4;
  EXPECT_FALSE(index.EncodeEntry(raw, far)) << "a 32-bit relative offset cannot reach it";
  IndexEntry huge;
  huge.offset = 8;
  huge.size = 0x80000000u;
  EXPECT_FALSE(index.EncodeEntry(raw, huge)) << "bit 31 is the key-frame flag";
  EXPECT_FALSE(index.SetIndexType(kIndexSuper, 8, 0, 0)) << "a super entry needs 16 bytes";
  // The same 8 bytes per entry are enough for the standard layout of two 32-bit fields.
  EXPECT_TRUE(index.SetIndexType(kIndexStandard, 8, 1, 0));
}
