// The input pin's IStream.
#include <gtest/gtest.h>

#include <cstring>

#include "memory_stream.h"
#include "util/system_queries.h"
#include "writer_fixture.h"

namespace {

// Each test calls OpenWith for a running graph and an output of known bytes, moves the cursor with
// SeekTo, and compares what it reads or finds on disk with content. Writes made after OpenWith do
// not update content, so a test that changes the output has to account for that itself.
class PinStreamTest : public WriterTest {
 protected:
  // An output holding `size` pattern bytes, open, the filter running.
  void OpenWith(size_t size) {
    ASSERT_EQ(Name(dir.File("movie.mpg")), S_OK);
    ASSERT_EQ(ConnectPassThrough(), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    content = Pattern(size);
    ULONG written = 0;
    // Leaves the cursor behind the last byte, so a later Write without a seek appends.
    ASSERT_EQ(Stream()->Write(content.data(), static_cast<ULONG>(size), &written), S_OK);
    ASSERT_EQ(written, size);
  }
  uint64_t SeekTo(int64_t distance, DWORD origin, HRESULT expected = S_OK) {
    LARGE_INTEGER d;
    d.QuadPart = distance;
    ULARGE_INTEGER reached;
    // Preset to a position no test expects, so a Seek that reports success without filling it in
    // is caught.
    reached.QuadPart = 0xDEAD;
    EXPECT_EQ(Stream()->Seek(d, origin, &reached), expected);
    return reached.QuadPart;
  }
  std::string content;
};

// No output is named here, so each call meets a closed one. The code depends on the method: Read,
// Write and Stat are denied access, while Seek, SetSize and the region locks answer as invalid
// functions.
TEST_F(PinStreamTest, AClosedOutputAnswersAtOnce) {
  char buffer[16] = {};
  ULONG n = 7;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER size{};
  STATSTG stat{};
  EXPECT_EQ(Stream()->Read(buffer, sizeof buffer, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(Stream()->Write(buffer, sizeof buffer, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(Stream()->Seek(zero, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Stream()->SetSize(size), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Stream()->Stat(&stat, STATFLAG_DEFAULT), STG_E_ACCESSDENIED);
  // The null pointer is reported ahead of the closed output, which would give STG_E_ACCESSDENIED.
  EXPECT_EQ(Stream()->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
  EXPECT_EQ(Stream()->Revert(), S_OK);
  EXPECT_EQ(Stream()->LockRegion(size, size, LOCK_EXCLUSIVE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Stream()->UnlockRegion(size, size, LOCK_EXCLUSIVE), STG_E_INVALIDFUNCTION);
  // Starts non-null, so the check below proves that Clone clears it even though it fails.
  IStream *clone = reinterpret_cast<IStream *>(1);
  EXPECT_EQ(Stream()->Clone(&clone), STG_E_INVALIDPOINTER);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(Stream()->Clone(nullptr), STG_E_INVALIDPOINTER);
  // CopyTo does not look: it copies nothing and says so.
  CMemoryStream *target = MakeObject<CMemoryStream>();
  ULARGE_INTEGER count, read, written;
  count.QuadPart = 10;
  EXPECT_EQ(Stream()->CopyTo(target, count, &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(read.QuadPart, 0u);
  target->Release();
}

TEST_F(PinStreamTest, SeekOriginsReportThePositionFromTheStart) {
  OpenWith(1000);
  // From 1000 bytes: 1000 - 100 = 900, then 900 + 0 = 900, then 900 - 400 = 500; an offset from
  // the start stands as it is.
  EXPECT_EQ(SeekTo(-100, STREAM_SEEK_END), 900u);
  EXPECT_EQ(SeekTo(0, STREAM_SEEK_CUR), 900u);
  EXPECT_EQ(SeekTo(-400, STREAM_SEEK_CUR), 500u);
  EXPECT_EQ(SeekTo(10, STREAM_SEEK_SET), 10u);
  LARGE_INTEGER d;
  d.QuadPart = 50;
  // Origins run from 0 (STREAM_SEEK_SET) to 2 (STREAM_SEEK_END), so 3 is invalid.
  EXPECT_EQ(Stream()->Seek(d, 3, nullptr), E_FAIL);
  EXPECT_EQ(SeekTo(0, STREAM_SEEK_CUR), 10u);  // unmoved
  char buffer[20] = {};
  ULONG n = 0;
  ASSERT_EQ(Stream()->Read(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), content.substr(10, 20));
  // Past the end, and nothing at all: S_FALSE.
  SeekTo(0, STREAM_SEEK_END);
  EXPECT_EQ(Stream()->Read(buffer, sizeof buffer, &n), S_FALSE);
  EXPECT_EQ(Stream()->Read(buffer, 0, &n), S_FALSE);
  // A write at the cursor overwrites in place.
  SeekTo(100, STREAM_SEEK_SET);
  ASSERT_EQ(Stream()->Write("patch", 5, nullptr), S_OK);
  ASSERT_EQ(Stream()->Commit(STGC_DEFAULT), S_OK);
  // The same five bytes change in the expected content, so the final comparison also shows that
  // the length stayed 1000.
  content.replace(100, 5, "patch");
  ASSERT_EQ(graph->Stop(), S_OK);
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), content);
}

TEST_F(PinStreamTest, CopyToAMemoryStream) {
  OpenWith(70000);
  struct Case {
    uint64_t count;
    uint64_t copied;
    HRESULT answer;
  } cases[] = {{100000, 70000, STG_E_MEDIUMFULL}, {50000, 50000, S_OK}, {0, 0, S_OK}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    SeekTo(0, STREAM_SEEK_SET);
    CMemoryStream *target = MakeObject<CMemoryStream>();
    ULARGE_INTEGER count, read, written;
    count.QuadPart = c.count;
    EXPECT_EQ(Stream()->CopyTo(target, count, &read, &written), c.answer);
    EXPECT_EQ(read.QuadPart, c.copied);
    EXPECT_EQ(written.QuadPart, c.copied);
    EXPECT_EQ(target->bytes, content.substr(0, c.copied));
    EXPECT_EQ(Stream()->CopyTo(target, count, nullptr, &written), STG_E_INVALIDPOINTER);
    EXPECT_EQ(Stream()->CopyTo(nullptr, count, &read, &written), STG_E_INVALIDPOINTER);
    target->Release();
  }
  // A target that stops taking bytes ends the copy.
  SeekTo(0, STREAM_SEEK_SET);
  CMemoryStream *target = MakeObject<CMemoryStream>();
  target->acceptLimit = 40000;
  ULARGE_INTEGER count, read, written;
  count.QuadPart = 70000;
  EXPECT_EQ(Stream()->CopyTo(target, count, &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 40000u);
  // The amount read is only bounded: bytes may have been read that the target then refused, but
  // the copy must stop before it has read the whole source.
  EXPECT_LT(read.QuadPart, 70000u);
  target->Release();
}

TEST_F(PinStreamTest, StatFlags) {
  OpenWith(3000);
  STATSTG stat;
  // Zeroed first, so the nonzero time and name checked below must come from Stat.
  std::memset(static_cast<void *>(&stat), 0, sizeof stat);
  ASSERT_EQ(Stream()->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 3000u);
  EXPECT_EQ(stat.grfLocksSupported, static_cast<DWORD>(LOCK_EXCLUSIVE));
  EXPECT_TRUE(IsEqualGUID(stat.clsid, GUID_NULL));
  EXPECT_NE(stat.mtime.dwHighDateTime, 0u);
  ASSERT_NE(stat.pwcsName, nullptr);
  char *name = WideToNarrow(stat.pwcsName);
  EXPECT_EQ(std::string(name), dir.File("movie.mpg"));
  delete[] name;
  // The name returned by Stat belongs to the caller and comes from the COM task allocator, unlike
  // the narrow copy, which is freed with delete[].
  CoTaskMemFree(stat.pwcsName);

  // A made-up address that is only compared, never followed: STATFLAG_NONAME must leave the name
  // field untouched.
  LPOLESTR marker = reinterpret_cast<LPOLESTR>(0x10);
  stat.pwcsName = marker;
  ASSERT_EQ(Stream()->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, marker);
  // Cleared to show that the unknown flag 2 fails the call but the size is still filled in.
  stat.cbSize.QuadPart = 0;
  EXPECT_EQ(Stream()->Stat(&stat, 2), STG_E_INVALIDFLAG);
  EXPECT_EQ(stat.cbSize.QuadPart, 3000u);
  EXPECT_EQ(stat.pwcsName, marker);
}

TEST_F(PinStreamTest, SetSizeTurnsSplittingOffAndFails) {
  OpenWith(100);
  ULARGE_INTEGER size;
  size.QuadPart = 50;
  EXPECT_EQ(Stream()->SetSize(size), STG_E_INVALIDFUNCTION);
  // The call reports failure, yet its side effect on the stream format remains.
  EXPECT_EQ(writer->File().StreamFormat(), 0u);
}

TEST_F(PinStreamTest, AWriteThatFindsTheFilterPausedEndsAnMpegOutput) {
  OpenWith(100);
  ASSERT_EQ(Stream()->Write("more", 4, nullptr), S_OK);  // running: stays open
  EXPECT_NE(writer->File().VolumeCount(), 0);
  ASSERT_EQ(filter->Pause(), S_OK);
  ULONG written = 0;
  // The paused write is still taken in full; the output closes after it, so only the next write is
  // refused.
  ASSERT_EQ(Stream()->Write("last", 4, &written), S_OK);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(writer->File().VolumeCount(), 0);
  EXPECT_EQ(Stream()->Write("late", 4, &written), STG_E_ACCESSDENIED);
  // The file can be compared without stopping the graph, since the paused write already closed it.
  EXPECT_EQ(ReadWholeFile(dir.File("movie.mpg")), content + "morelast");
}

// The hosts learn of a volume opened by the pin's stream as they learn of a
// sample's: from its event, one per volume, in order.
TEST_F(PinStreamTest, EachRollOverOfAStreamWriteRaisesOneVolumeEventWithTheNewName) {
  ASSERT_EQ(NameSmall("movie.mpg"), S_OK);
  ASSERT_EQ(ConnectPassThrough(), S_OK);
  ASSERT_EQ(graph->Run(), S_OK);
  const std::string chunk = Pattern(1 << 20);
  int64_t written = 0;
  while (writer->File().VolumeCount() < 3) {
    const int32_t volumes = writer->File().VolumeCount();
    const size_t eventsBefore = VolumeEventNames().size();
    ULONG took = 0;
    ASSERT_EQ(Stream()->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &took), S_OK);
    written += took;
    // Compared after each write, so an event must have arrived by the time the Write that opened
    // its volume returns.
    EXPECT_EQ(VolumeEventNames().size() - eventsBefore,
              static_cast<size_t>(writer->File().VolumeCount() - volumes));
    // Ends the test once 64 MiB are written, so a stream that never splits cannot loop forever.
    ASSERT_LT(written, 64 << 20) << "no roll-over";
  }
  const std::vector<std::string> names = VolumeEventNames();
  // Three volumes give two events: the first volume raises none, and the second carries the label
  // 02.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], dir.File("movie.-vol-02.mpg"));
  EXPECT_EQ(names[1], dir.File("movie.-vol-03.mpg"));
  ASSERT_EQ(graph->Stop(), S_OK);
  // Stopping closes the set without raising another volume event.
  EXPECT_EQ(VolumeEventNames().size(), 2u);
}

}  // namespace
