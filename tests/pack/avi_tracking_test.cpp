// The AVI tracker's chunk walk on hand-made writes: split points, bytes
// owed to a chunk, pad bytes, the idx1 rename, repeated standard indexes,
// the lock, writes reckoned from where they land, and the seek bookkeeping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pack/avi_tracker.h"
#include "pack/pack_manager.h"
#include "tests/pack/avi_landing_set.h"
#include "tests/testing/temp_dir.h"
#include "util/byte_codec.h"

namespace {

using Bytes = std::vector<BYTE>;

void PutChunk(Bytes &out, const char *id, uint32_t size, BYTE fill = 0x55) {
  size_t at = out.size();
  out.resize(at + 8 + size + (size & 1), fill);
  memcpy(&out[at], id, 4);
  PutLE32(&out[at + 4], size);
}

// A standard index of stream 0 with entries at absolute data offsets.
void PutStandardIndex(Bytes &out, const std::vector<uint64_t> &offsets, uint32_t slots) {
  size_t at = out.size();
  PutChunk(out, "ix00", 24 + 8 * slots, 0);
  BYTE *c = &out[at];
  PutLE16(c + 8, 2);
  c[11] = 1;  // AVI_INDEX_OF_CHUNKS
  PutLE32(c + 12, static_cast<uint32_t>(offsets.size()));
  memcpy(c + 16, "00dc", 4);
  uint64_t base = offsets.empty() ? 0 : offsets[0] - 8;
  PutLE64(c + 20, base);
  for (size_t i = 0; i < offsets.size(); ++i) {
    PutLE32(c + 32 + 8 * i, static_cast<uint32_t>(offsets[i] - base));
    PutLE32(c + 36 + 8 * i, 16);
  }
}

// A tracker that follows a stream (0x0110: tracking, header space known)
// on a set without files.
struct TrackedSet {
  TrackedSet() : tracker(state, trace, set.View()) {}
  // With a trace of `table`'s rows into `descriptor`.
  TrackedSet(const TraceMessageTable &table, int32_t descriptor)
      : trace(table, descriptor), tracker(state, trace, set.View()) {}
  // Walks `bytes` as a write landing at `position`.
  BOOL Walk(Bytes &bytes, int64_t position, BOOL nearBoundary, DWORD *length = nullptr) {
    set.LandAt(position);
    DWORD n = static_cast<DWORD>(bytes.size());
    BOOL answer = tracker.WalkAviChunks(bytes.data(), &n, nearBoundary, set.View());
    if (length != nullptr) *length = n;
    return answer;
  }
  PackState state = PackState::FromWord(kPhaseTracking | kStateHeaderSpaceKnown);
  CStreamValidationFile trace;
  CLandingSet set;
  CAviTracker tracker;
};

class AviWalk : public ::testing::Test {
 protected:
  void SetUp() override { t = std::make_unique<TrackedSet>(); }
  BOOL Walk(Bytes &bytes, int64_t position, BOOL nearBoundary, DWORD *length = nullptr) {
    return t->Walk(bytes, position, nearBoundary, length);
  }
  AviRecords &Records() { return t->tracker.Records(); }
  std::unique_ptr<TrackedSet> t;
};

// The second frame lies 1008 bytes after the first: a split point when the
// limit (the smallest boundary, less the room for the volume's indexes) is
// nearer than one more such span, whether or not the write is near the
// boundary. Away from it the extended file does not roll over by itself:
// the walk asks for the roll-over at the cut.
TEST_F(AviWalk, SplitFallsAtTheFirstChunkBoundaryWhereNoFurtherSpanFits) {
  struct Case {
    BOOL nearBoundary;
    int64_t room;  // from the second frame to the limit
    BOOL answer;
    DWORD length;
    bool rollOver;
  } cases[] = {{TRUE, 1008, TRUE, 100, false},
               {FALSE, 1008, TRUE, 100, true},
               // Another frame fits before the limit: not yet.
               {TRUE, 3008, FALSE, 100 + 24 + 8, false},
               {FALSE, 3008, FALSE, 100 + 24 + 8, false}};
  for (const Case &c : cases) {
    SetUp();
    t->set.SetBoundary(kMinimumBoundary);
    const int64_t first = kMinimumBoundary - c.room - 1008;
    Bytes write;
    PutChunk(write, "00dc", 1000);
    write.resize(908);  // 100 bytes of the chunk are still to come
    EXPECT_FALSE(Walk(write, first, FALSE));
    EXPECT_EQ(t->tracker.PendingChunkBytes(), 100u);
    Bytes second(100, 0x55);
    PutChunk(second, "00dc", 16);
    PutChunk(second, "01wb", 0);
    DWORD length = 0;
    EXPECT_EQ(Walk(second, first + 908, c.nearBoundary, &length), c.answer);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(t->set.RollOverRequest(), c.rollOver ? first + 1008 : -1);
  }
}

TEST_F(AviWalk, BytesOwedToAChunkAreNotWalked) {
  Bytes first(4000, 0x55);
  PutChunk(first, "00dc", 1000);
  first.resize(4096);
  memcpy(first.data(), "00dc", 4);
  PutLE32(first.data() + 4, 3992);
  EXPECT_FALSE(Walk(first, 2048, FALSE));
  EXPECT_EQ(t->tracker.PendingChunkBytes(), 912u);
  // The next write continues the chunk; an id inside it is data, not a chunk.
  Bytes second(912, 0x55);
  memcpy(second.data(), "idx1", 4);
  EXPECT_FALSE(Walk(second, 2048 + 4096, TRUE));
  EXPECT_EQ(memcmp(second.data(), "idx1", 4), 0);
  EXPECT_EQ(Records().dataChunks.Count(), 2u);
}

TEST_F(AviWalk, PadByteIsPassedOverAndIdx1BecomesJunk) {
  Bytes write;
  PutChunk(write, "01wb", 7);
  PutChunk(write, "00dc", 4);
  PutChunk(write, "idx1", 32);
  EXPECT_EQ(write[16], '0');
  EXPECT_FALSE(Walk(write, 2048, FALSE));
  EXPECT_EQ(Records().dataChunks.Count(), 2u) << "the walk reached 00dc at offset 16";
  EXPECT_EQ(memcmp(&write[28], "JUNK", 4), 0);
  EXPECT_EQ(GetLE32(&write[32]), 32u) << "size unchanged";
}

TEST_F(AviWalk, RepeatedStandardIndexKeepsItsPositionOnceAndItsFirstEntries) {
  Bytes first;
  PutStandardIndex(first, {1000, 2000}, 4);
  EXPECT_FALSE(Walk(first, 2048, FALSE));
  Bytes again;
  PutStandardIndex(again, {1000, 3000}, 4);
  PutLE32(&again[36], 99);  // a different size for the entry at 1000
  EXPECT_FALSE(Walk(again, 2048, FALSE));
  EXPECT_EQ(Records().standardIndexPositions.Count(), 1u);
  CRiffIndexBase &index = t->tracker.Records().chunkIndex;
  EXPECT_EQ(index.GetEntryCount(), 3u);
  RiffChunkInfo info;
  ASSERT_TRUE(index.GetEntryChunkInfo(info, 1000));
  EXPECT_EQ(info.size, 16u);
}

TEST_F(AviWalk, MainHeaderLocksTheStream) {
  Bytes write;
  PutChunk(write, "avih", 56, 0);
  PutChunk(write, "00dc", 8);
  DWORD length = 0;
  EXPECT_FALSE(Walk(write, 2048, FALSE, &length));
  EXPECT_EQ(t->state.Word(), 0x0210u);
  EXPECT_EQ(t->tracker.MainHeaderPosition(), 2048);
  EXPECT_EQ(length, write.size());
}

TEST_F(AviWalk, WritesWhileFinalizingAreNotLookedAt) {
  t->state.SetWord(0x0410);
  Bytes write;
  PutChunk(write, "idx1", 16);
  Bytes before = write;
  DWORD length = 0;
  EXPECT_FALSE(Walk(write, 2048, TRUE, &length));
  EXPECT_EQ(write, before);
  EXPECT_EQ(length, write.size());
}

// Pieces written one after another without a seek: each is reckoned from
// where it lands, and a chunk header cut by a piece's end is put together.
TEST_F(AviWalk, PiecesWithoutSeeksAreReckonedFromWhereTheyLand) {
  Bytes stream;
  PutChunk(stream, "00dc", 300);
  PutChunk(stream, "00dc", 301);
  size_t riff = stream.size();
  PutChunk(stream, "RIFF", 4 + 12 + 8, 0);
  memcpy(&stream[riff + 8], "AVIX", 4);
  stream.resize(riff + 12);
  size_t movi = stream.size();
  PutChunk(stream, "LIST", 4 + 8);
  memcpy(&stream[movi + 8], "movi", 4);
  stream.resize(movi + 12);
  PutChunk(stream, "00dc", 4);
  size_t ix = stream.size();
  PutStandardIndex(stream, {2048 + 8, 2048 + 316}, 3);
  const int64_t start = 2048;
  // Cut inside the RIFF header and inside the standard index's header.
  size_t cuts[] = {0, 100, riff + 3, ix + 5, stream.size()};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    Bytes piece(stream.begin() + cuts[i], stream.begin() + cuts[i + 1]);
    EXPECT_FALSE(Walk(piece, start + static_cast<int64_t>(cuts[i]), FALSE));
  }
  ASSERT_EQ(Records().riffPositions.Count(), 1u);
  EXPECT_EQ(Records().riffPositions.At(0), start + static_cast<int64_t>(riff));
  ASSERT_EQ(Records().moviPositions.Count(), 1u);
  EXPECT_EQ(Records().moviPositions.At(0), start + static_cast<int64_t>(movi));
  ASSERT_EQ(Records().standardIndexPositions.Count(), 1u);
  EXPECT_EQ(Records().standardIndexPositions.At(0), start + static_cast<int64_t>(ix));
  EXPECT_EQ(Records().chunkIndex.GetEntryCount(), 2u);
  EXPECT_EQ(Records().dataChunks.Count(), 3u);
}

// A chunk written as zeros first (a placeholder): the walk passes over the
// zeros to the next chunk, also across writes.
TEST_F(AviWalk, ZeroPlaceholderIsPassedOver) {
  Bytes first;
  PutChunk(first, "00dc", 8);
  first.resize(first.size() + 40, 0);
  Bytes second(24, 0);
  PutChunk(second, "00dc", 8);
  EXPECT_FALSE(Walk(first, 2048, FALSE));
  EXPECT_FALSE(Walk(second, 2048 + static_cast<int64_t>(first.size()), FALSE));
  EXPECT_EQ(Records().dataChunks.Count(), 2u);
}

// An MPEG-4 video frame of `size` data bytes: intra or predicted.
void PutFrame(Bytes &out, uint32_t size, bool key) {
  size_t at = out.size();
  PutChunk(out, "00dc", size, 0xAB);
  if (size >= 5) {
    const BYTE vop[5] = {0, 0, 1, 0xB6, static_cast<BYTE>(key ? 0x00 : 0x40)};
    memcpy(&out[at + 8], vop, 5);
  }
}

// Where one write near the boundary is cut; `room` is the limit's distance
// from the write's start.
TEST_F(AviWalk, SplitPointsOfAWriteNearTheLimit) {
  struct Case {
    const char *name;
    Bytes write;
    int64_t room;
    BOOL answer;
    DWORD length;
  };
  std::vector<Case> cases;
  {
    // A dropped frame (0 bytes) between two key frames: the cut goes
    // before the key frame behind it.
    Bytes w;
    PutFrame(w, 1000, true);
    PutChunk(w, "00dc", 0);
    PutFrame(w, 16, true);
    cases.push_back({"a 0-byte chunk is no split point", w, 1016 + 500, TRUE, 1016});
  }
  {
    // Key frames every other chunk, 2016 bytes apart: the last one before
    // the limit, not the first in the write.
    Bytes w;
    for (int k = 0; k < 14; ++k) PutFrame(w, 1000, k % 2 == 0);
    cases.push_back({"a write longer than the room fills the volume", w, 10 * 1008 + 1500, TRUE, 10 * 1008});
  }
  {
    // Ten frames, the first a key frame, that end right at the limit: the
    // last would leave no room for the volume's indexes (an entry of each
    // kind a chunk, an index a stream): the cut goes before it.
    Bytes w;
    for (int k = 0; k < 10; ++k) PutFrame(w, 1000, k == 0);
    cases.push_back({"the volume's index room is kept", w, 10 * 1008, TRUE, 9 * 1008});
    cases.push_back({"beyond the index room a frame fits", w, 10 * 1008 + 8 + 24 * 10 + 32, FALSE, 10 * 1008});
  }
  {
    // A chunk claiming 0x7FFFFFF0 bytes and nothing the walk can follow
    // behind it: cut at the limit by size.
    Bytes w;
    PutFrame(w, 16, true);
    size_t at = w.size();
    PutChunk(w, "00dc", 3000);
    PutLE32(&w[at + 4], 0x7FFFFFF0);
    cases.push_back({"a lying chunk size is cut by size", w, 2000, TRUE, 2000});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TrackedSet fresh;
    fresh.set.SetBoundary(kMinimumBoundary);
    Bytes write = c.write;
    DWORD length = 0;
    EXPECT_EQ(fresh.Walk(write, kMinimumBoundary - c.room, TRUE, &length), c.answer);
    EXPECT_EQ(length, c.length);
  }
}

// Key-frame flags come from the multiplexer's own index entries where they
// exist: two frames the codec calls intra and predicted, and an "idx1" (its
// entries cut across two writes) or a standard index that says otherwise.
TEST_F(AviWalk, IndexFlagsComeFromTheMultiplexersIndexes) {
  constexpr int64_t kMoviId = 2044;  // "movi" of a list at 2036
  constexpr int64_t kFirst = 2048;
  constexpr int64_t kSecond = kFirst + 1008;
  struct Case {
    const char *name;
    bool absolute;  // "idx1" offsets from the file's start
    bool standard;  // a standard index instead of an "idx1"
    bool firstKey;  // what the index says of the two frames
    bool secondKey;
  } cases[] = {
      {"idx1, offsets from the movi id", false, false, false, true},
      {"idx1, offsets from the file's start", true, false, false, true},
      {"a standard index", false, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    t->set.SetBoundary(kDefaultBoundary);
    Bytes frames;
    PutFrame(frames, 1000, true);
    PutFrame(frames, 1000, false);
    EXPECT_FALSE(Walk(frames, kFirst, FALSE));
    Bytes index;
    if (c.standard) {
      PutChunk(index, "ix00", 24 + 16, 0);
      BYTE *ix = index.data();
      PutLE16(ix + 8, 2);
      ix[11] = 1;
      PutLE32(ix + 12, 2);
      memcpy(ix + 16, "00dc", 4);
      PutLE64(ix + 20, kFirst);
      PutLE32(ix + 32, 8);
      PutLE32(ix + 36, 1000 | (c.firstKey ? 0 : 0x80000000u));
      PutLE32(ix + 40, 1008 + 8);
      PutLE32(ix + 44, 1000 | (c.secondKey ? 0 : 0x80000000u));
    } else {
      PutChunk(index, "idx1", 32, 0);
      const int64_t base = c.absolute ? 0 : kMoviId;
      const int64_t positions[2] = {kFirst, kSecond};
      const bool keys[2] = {c.firstKey, c.secondKey};
      for (int i = 0; i < 2; ++i) {
        BYTE *e = index.data() + 8 + 16 * i;
        memcpy(e, "00dc", 4);
        PutLE32(e + 4, keys[i] ? 0x10 : 0);
        PutLE32(e + 8, static_cast<uint32_t>(positions[i] - base));
        PutLE32(e + 12, 1000);
      }
    }
    Bytes head(index.begin(), index.begin() + 20);
    Bytes rest(index.begin() + 20, index.end());
    EXPECT_FALSE(Walk(head, kSecond + 1008, FALSE));
    EXPECT_FALSE(Walk(rest, kSecond + 1008 + 20, FALSE));
    if (!c.standard) {
      EXPECT_EQ(memcmp(head.data(), "JUNK", 4), 0) << "the idx1 on its way to disk";
    }
    CAviChunkLedger &ledger = t->tracker.Records().dataChunks;
    ledger.Prepare();
    ledger.ApplyIndexFlags(kMoviId);
    std::vector<AviLedgerChunk> chunks;
    ledger.Collect(0, INT64_MAX, chunks);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].key, c.firstKey);
    EXPECT_EQ(chunks[1].key, c.secondKey);
  }
}

// Bytes that are no chunk between two chunks: the walk finds the next one.
TEST_F(AviWalk, LostWalkResynchronisesOnTheNextChunk) {
  Bytes write;
  PutFrame(write, 16, true);
  write.insert(write.end(), 50, 0x55);
  PutFrame(write, 16, false);
  PutChunk(write, "01wb", 8);
  EXPECT_FALSE(Walk(write, 2048, FALSE));
  EXPECT_EQ(Records().dataChunks.Count(), 3u);
}

// A seek remembers the position reached and its distance from the one
// before; the bytes owed to a chunk survive a read or write of exactly that
// distance and no other.
TEST_F(AviWalk, PendingBytesSurviveOnlyATransferOfTheLastSeeksDistance) {
  t->tracker.NoteSeek(100);
  t->tracker.NoteSeek(250);
  EXPECT_EQ(t->tracker.LastSeekPosition(), 250);
  EXPECT_EQ(t->tracker.LastSeekDistance(), 150);
  Bytes write;
  PutChunk(write, "00dc", 1000);
  write.resize(908);
  EXPECT_FALSE(Walk(write, 2048, FALSE));
  ASSERT_EQ(t->tracker.PendingChunkBytes(), 100u);
  t->tracker.NoteTransfer(150);
  EXPECT_EQ(t->tracker.PendingChunkBytes(), 100u);
  t->tracker.NoteTransfer(151);
  EXPECT_EQ(t->tracker.PendingChunkBytes(), 0u);
}

// The probe takes the first write's seek position as the reserved header
// size, 0 keeping it probing; the stream's first data write drops what an
// earlier stream left in the records. The lock needs the tracking phase.
TEST_F(AviWalk, ProbeTakesTheSeekPositionAsTheHeaderSpaceAndClearsTheRecords) {
  Bytes write;
  PutChunk(write, "00dc", 16);
  EXPECT_FALSE(Walk(write, 2048, FALSE));
  ASSERT_EQ(Records().dataChunks.Count(), 1u);
  t->state.SetWord(kPhaseProbing);
  // No seek past a header area yet: still probing, the records kept.
  EXPECT_TRUE(t->tracker.ProbeAviHeader(0));
  EXPECT_EQ(Records().dataChunks.Count(), 1u);
  EXPECT_EQ(t->state.Word(), static_cast<DWORD>(kPhaseProbing | kStateHeaderSpaceKnown));
  EXPECT_FALSE(t->tracker.ProbeAviHeader(4096));
  EXPECT_EQ(t->tracker.VolumeHeaderSize(), 4096u);
  EXPECT_EQ(Records().dataChunks.Count(), 0u);
  // Only while probing.
  EXPECT_FALSE(t->tracker.LockStream());
  EXPECT_EQ(t->state.Word(), static_cast<DWORD>(kPhaseProbing | kStateHeaderSpaceKnown));
  t->state.SetWord(kPhaseTracking | kStateHeaderSpaceKnown);
  EXPECT_FALSE(t->tracker.ProbeAviHeader(8192));
  EXPECT_EQ(t->tracker.VolumeHeaderSize(), 4096u);
  EXPECT_TRUE(t->tracker.LockStream());
  EXPECT_EQ(t->state.Word(), static_cast<DWORD>(kPhaseTracking | kStateLocked));
}

// A stream of video frames of 1000 data bytes and audio chunks of 201
// (a pad byte each) in which one chunk claims far more bytes than it has,
// or fewer, written in pieces cut where the case says: the walk finds every
// chunk the stream has, a size too large is corrected to reach the next
// chunk (in the bytes on their way when they hold the header, else for the
// rebuild to write), and each wrong size is traced once.
TEST_F(AviWalk, AChunkWhoseSizeIsWrongIsResynchronisedAndEveryChunkIsKept) {
  struct Case {
    const char *name;
    uint32_t lyingSize;
    std::vector<size_t> cuts;  // piece ends inside the stream, in order
    bool corrected;
    bool inTheWrite;  // the header lies in the write that shows the lie
  };
  // The lying chunk is the fourth (a frame at 2226); the stream is 14 chunks.
  const Case cases[] = {
      {"5,000,000 bytes, one write", 5000000, {}, true, true},
      {"50,000,000 bytes, one write", 50000000, {}, true, true},
      {"40 bytes too many: its end lands inside the next chunk", 1040, {}, true, true},
      {"5,000,000 bytes, the header at a write's end", 5000000, {2226 + 8}, true, false},
      {"5,000,000 bytes, the write ends inside a later chunk", 5000000, {5000}, true, true},
      {"5,000,000 bytes, the next chunk's header cut by a write's end", 5000000, {2226 + 1008 + 5}, true, false},
      {"5,000,000 bytes, the next chunk's header whole at a write's end", 5000000, {2226 + 1008 + 8}, true, false},
      {"5,000,000 bytes, the next chunk's header and 3 bytes at a write's end", 5000000, {2226 + 1008 + 11}, true,
       false},
      {"5,000,000 bytes, pieces of 700 bytes", 5000000, {700, 1400, 2100, 2800, 3500, 4200, 4900}, true, false},
      {"5,000,000 bytes, the header two writes before the next chunk", 5000000, {2226 + 200, 2226 + 600}, true,
       false},
      {"too few bytes: the walk resyncs after its end, the size stands", 100, {}, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    static const TraceMessageRow kRows[] = {{50000, "%s %llu", 7}};
    static const TraceMessageTable kTable = {kRows, 1};
    TempDir dir;
    const std::string log = dir.File("trace.log");
    auto fresh = std::make_unique<TrackedSet>(kTable, -1);
    ASSERT_TRUE(fresh->trace.Open(log.c_str()));
    CSplitWarnings warnings;
    fresh->tracker.WarnTo(&warnings);
    Bytes stream;
    std::vector<std::pair<size_t, uint32_t>> chunks;
    for (int k = 0; k < 14; ++k) {
      chunks.emplace_back(stream.size(), k % 3 == 1 ? 201u : 1000u);
      if (k % 3 == 1) {
        PutChunk(stream, "01wb", 201, 0x33);
      } else {
        PutFrame(stream, 1000, k == 0);
      }
    }
    ASSERT_EQ(chunks[3].first, 2226u);
    PutLE32(&stream[2226 + 4], c.lyingSize);
    std::vector<size_t> ends = c.cuts;
    ends.push_back(stream.size());
    Bytes written;
    size_t from = 0;
    const int64_t start = 2048;
    for (size_t end : ends) {
      Bytes piece(stream.begin() + from, stream.begin() + end);
      EXPECT_FALSE(fresh->Walk(piece, start + static_cast<int64_t>(from), FALSE));
      written.insert(written.end(), piece.begin(), piece.end());
      from = end;
    }
    CAviChunkLedger &ledger = fresh->tracker.Records().dataChunks;
    ledger.Prepare();
    ASSERT_EQ(ledger.Count(), chunks.size());
    std::vector<AviLedgerChunk> seen;
    ledger.Collect(0, INT64_MAX, seen);
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(seen[i].position, start + static_cast<int64_t>(chunks[i].first)) << "chunk " << i;
      const uint32_t size = i == 3 && !c.corrected ? c.lyingSize : chunks[i].second;
      EXPECT_EQ(seen[i].size, size) << "chunk " << i;
    }
    const CPositionList &resized = fresh->tracker.Records().resizedChunkPositions;
    if (c.corrected && c.inTheWrite) {
      EXPECT_EQ(GetLE32(&written[2226 + 4]), 1000u);
      EXPECT_EQ(resized.Count(), 0u);
    } else {
      EXPECT_EQ(GetLE32(&written[2226 + 4]), c.lyingSize);
      ASSERT_EQ(resized.Count(), c.corrected ? 1u : 0u);
      if (c.corrected) {
        EXPECT_EQ(resized.At(0), start + 2226);
      }
    }
    fresh.reset();
    const std::string text = ReadWholeFile(log);
    size_t lines = 0;
    for (size_t at = text.find("Chunk Size Wrong"); at != std::string::npos; at = text.find("Chunk Size Wrong", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.corrected ? 1u : 0u) << text;
    // The correction is one warning for the host, at the lying chunk.
    const std::vector<SplitWarning> shown = warnings.Take([](int64_t) { return 0; });
    ASSERT_EQ(shown.size(), c.corrected ? 1u : 0u);
    if (c.corrected) {
      EXPECT_EQ(shown[0].kind, SplitWarningKind::kChunkResync);
      EXPECT_EQ(shown[0].offset, start + 2226);
    }
  }
}

// A chunk longer than the writes that carry it, whose payload holds bytes
// like a chunk header that lead nowhere, keeps its size.
TEST_F(AviWalk, ALongChunkAcrossWritesKeepsItsSize) {
  Bytes stream;
  PutFrame(stream, 30000, true);
  memcpy(&stream[5000], "01wb", 4);
  PutLE32(&stream[5004], 100);
  PutFrame(stream, 1000, false);
  for (size_t from = 0; from < stream.size(); from += 4096) {
    Bytes piece(stream.begin() + from, stream.begin() + std::min(stream.size(), from + 4096));
    EXPECT_FALSE(Walk(piece, 2048 + static_cast<int64_t>(from), FALSE));
    EXPECT_EQ(piece, Bytes(stream.begin() + from, stream.begin() + from + piece.size()));
  }
  CAviChunkLedger &ledger = Records().dataChunks;
  ledger.Prepare();
  std::vector<AviLedgerChunk> seen;
  ledger.Collect(0, INT64_MAX, seen);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].size, 30000u);
  EXPECT_EQ(seen[1].position, 2048 + 30008);
  EXPECT_EQ(Records().resizedChunkPositions.Count(), 0u);
}

}  // namespace
