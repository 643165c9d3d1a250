// The rules both AVI deliveries follow, through their small interface.
#include "host/avi_delivery_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com.h"

namespace {

// Lowest byte first, the byte order RIFF sizes use: 100 becomes 64 00 00 00 in hex.
void PutLE32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Only the eight header bytes are made: `size` is what the header claims, and no payload follows
// unless the caller adds it. `id` must have at least four characters.
std::vector<uint8_t> Header(const char *id, uint32_t size) {
  std::vector<uint8_t> out(id, id + 4);
  PutLE32(out, size);
  return out;
}

// RIFF AVI: a hdrl list of `hdrl` bytes, then LIST movi with one 00dc chunk.
std::vector<uint8_t> Avi(uint32_t hdrl, size_t &headerSize) {
  std::vector<uint8_t> file = Header("RIFF", 0);
  file.insert(file.end(), {'A', 'V', 'I', ' '});
  std::vector<uint8_t> list = Header("LIST", hdrl);
  file.insert(file.end(), list.begin(), list.end());
  file.insert(file.end(), {'h', 'd', 'r', 'l'});
  // A list's size counts its four-byte type, so the filler is four bytes less than `hdrl`. A
  // `hdrl` under 4 would wrap around to a huge count.
  file.insert(file.end(), hdrl - 4, 0xEE);
  // The movi type, the 8-byte chunk header and its 16 bytes of data.
  list = Header("LIST", 4 + 8 + 16);
  file.insert(file.end(), list.begin(), list.end());
  file.insert(file.end(), {'m', 'o', 'v', 'i'});
  // The offset of the 00dc chunk, which is where the header area ends. With `hdrl` 100 it is 12 +
  // 8 + 100 + 12 = 132.
  headerSize = file.size();
  std::vector<uint8_t> chunk = Header("00dc", 16);
  file.insert(file.end(), chunk.begin(), chunk.end());
  file.insert(file.end(), 16, 0x11);
  return file;
}

TEST(HostAviDeliveryRules, TheHeaderAreaIsJudgedWithinTheLongestHeaderArea) {
  size_t headerSize = 0;
  const std::vector<uint8_t> avi = Avi(100, headerSize);
  const std::vector<uint8_t> notAvi(4096, 0x47);
  // The 40-byte cases stop inside the hdrl list, which runs to byte 120; `final` alone turns
  // waiting for more into a refusal.
  const struct {
    const char *what;
    const uint8_t *data;
    size_t size;
    bool final;
    AviHeaderSearch verdict;
  } cases[] = {
      {"whole header area", avi.data(), avi.size(), false, AviHeaderSearch::kFound},
      {"its start, more to come", avi.data(), 40, false, AviHeaderSearch::kNeedMore},
      {"its start, and the input ends", avi.data(), 40, true, AviHeaderSearch::kInvalid},
      {"no RIFF AVI", notAvi.data(), notAvi.size(), false, AviHeaderSearch::kInvalid},
  };
  for (const auto &c : cases) {
    size_t found = 0;
    EXPECT_EQ(JudgeAviHeaderArea(c.data, c.size, c.final, found), c.verdict) << c.what;
    // The offset is compared only for a found header area; the other verdicts leave it unchecked.
    if (c.verdict == AviHeaderSearch::kFound) {
      EXPECT_EQ(found, headerSize) << c.what;
    }
  }

  // A hdrl list longer than the longest header area: waited for up to that
  // many bytes, refused past them.
  size_t longHeader = 0;
  const std::vector<uint8_t> longAvi = Avi(static_cast<uint32_t>(kMaxAviHeaderArea) + 64, longHeader);
  size_t found = 0;
  // The buffer is longer than both sizes passed, so the two calls differ by a single byte of the
  // same input.
  EXPECT_EQ(JudgeAviHeaderArea(longAvi.data(), kMaxAviHeaderArea, false, found), AviHeaderSearch::kNeedMore);
  EXPECT_EQ(JudgeAviHeaderArea(longAvi.data(), kMaxAviHeaderArea + 1, false, found), AviHeaderSearch::kInvalid);
}

TEST(HostAviDeliveryRules, UnitsCountListsByTheirHeaderAndLongChunksGoAlone) {
  const std::vector<uint8_t> list = Header("LIST", 5000);
  // An odd size: 8 + 101 and one pad byte make 110.
  const std::vector<uint8_t> video = Header("00dc", 101);
  const std::vector<uint8_t> index = Header("idx1", 64);
  const std::vector<uint8_t> huge = Header("01wb", static_cast<uint32_t>(kMaxAviChunkWrite) + 1);
  // Eight less than the limit, so that header and data together are exactly the longest write and
  // the chunk need not go alone.
  const std::vector<uint8_t> atLimit = Header("00dc", static_cast<uint32_t>(kMaxAviChunkWrite) - 8);
  const struct {
    const char *what;
    const std::vector<uint8_t> &head;
    uint64_t length;
    bool alone;
    bool streamData;
  } cases[] = {
      {"a list by its 12 bytes", list, 12, false, false},
      {"a video chunk with its pad byte", video, 8 + 102, false, true},
      {"an index chunk", index, 8 + 64, false, false},
      {"a chunk past the longest write", huge, 8 + kMaxAviChunkWrite + 2, true, true},
      {"a chunk of the longest write", atLimit, kMaxAviChunkWrite, false, true},
  };
  for (const auto &c : cases) {
    // Each head holds just eight bytes, so the length has to come from the chunk's header without
    // its data.
    const AviUnit unit = NextAviUnit(c.head.data(), c.head.size());
    EXPECT_EQ(unit.length, c.length) << c.what;
    EXPECT_EQ(unit.alone, c.alone) << c.what;
    EXPECT_EQ(unit.streamData, c.streamData) << c.what;
  }
  EXPECT_FALSE(AviRunIsFull(kAviRunSize - 1, kAviRunSize));
  EXPECT_TRUE(AviRunIsFull(kAviRunSize, kAviRunSize));
}

// A stream that takes at most `most` bytes a write, then nothing once
// `left` runs out.
class CShortStream : public CAviDestination {
 public:
  CShortStream(size_t most, size_t left) : most(most), left(left) {}
  HRESULT Seek(int64_t) override { return S_OK; }
  HRESULT Write(const void *data, size_t size, size_t &written) override {
    // Zero once `left` is used up, still answered with S_OK, so the caller can tell a full medium
    // only by this count.
    written = std::min({size, most, left});
    took.append(static_cast<const char *>(data), written);
    left -= written;
    ++calls;
    return S_OK;
  }
  size_t most, left;
  std::string took;
  int calls = 0;
};

TEST(HostAviDeliveryRules, WriteWholeGoesOnAfterShortWritesAndANullWriteIsAFullMedium) {
  const std::string bytes = "0123456789abcdef";
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  CShortStream roomy(5, 100);
  EXPECT_EQ(WriteWhole(roomy, data, bytes.size()), S_OK);
  EXPECT_EQ(roomy.took, bytes);
  // Sixteen bytes at five a write go out as 5, 5, 5 and 1.
  EXPECT_EQ(roomy.calls, 4);

  CShortStream full(5, 7);
  // The writes take 5, then 2, then nothing; the seven bytes already taken stay in the stream.
  EXPECT_EQ(WriteWhole(full, data, bytes.size()), STG_E_MEDIUMFULL);
  EXPECT_EQ(full.took, bytes.substr(0, 7));
}

}  // namespace
