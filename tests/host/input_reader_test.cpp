/*
 * Checks that CInputReader can look ahead without losing data. The tests write a patterned file,
 * open it, peek at its start and then read, expecting the peeked bytes first and the rest of the
 * file after them. They also cover the codes for paths that cannot be opened, "-" as standard
 * input, and a stop callback that ends reading early.
 */
#include "host/input_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/temp_dir.h"

namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so a block of 256 or
  // 65536 bytes that is skipped or repeated shows up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(HostInputReader, PeekedBytesComeFirstAndNothingIsLost) {
  TempDir dir;
  std::string bytes = Pattern(300000);
  ASSERT_TRUE(WriteWholeFile(dir.File("in.mpg"), bytes));
  CInputReader input;
  ASSERT_EQ(input.Open(dir.File("in.mpg")), S_OK);
  EXPECT_EQ(input.KnownSize(), 300000);

  const uint8_t *data = nullptr;
  size_t available = 0;
  ASSERT_EQ(input.Peek(1000, data, available), S_OK);
  ASSERT_GE(available, 1000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 1000), bytes.substr(0, 1000));
  // A second, longer peek still starts at the first byte.
  ASSERT_EQ(input.Peek(70000, data, available), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 70000), bytes.substr(0, 70000));

  std::string back;
  static char block[70000];
  size_t got = 0;
  // Odd sizes cross the end of the peeked bytes.
  for (size_t want : {10u, 69999u, 65536u, 65536u, 65536u, 65536u}) {
    // The first two reads reach 70009, just past the 70000 bytes peeked. After five reads 266617
    // bytes are in, so the sixth gets the remaining 33383 and ends the loop.
    ASSERT_EQ(input.Read(block, want, got), S_OK);
    back.append(block, got);
    if (got < want) break;
  }
  EXPECT_TRUE(input.AtEnd());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(input.BytesRead(), 300000);
  EXPECT_FALSE(input.Shrank());
  // Reading again at the end is no error: it succeeds with zero bytes.
  ASSERT_EQ(input.Read(block, sizeof block, got), S_OK);
  EXPECT_EQ(got, 0u);
}

TEST(HostInputReader, MissingFilesAndDirectoriesAreRefusedWithTheirCodes) {
  TempDir dir;
  CInputReader missing;
  EXPECT_EQ(static_cast<uint32_t>(missing.Open(dir.File("none.mpg"))), 0x80070002u);
  CInputReader noDirectory;
  EXPECT_EQ(static_cast<uint32_t>(noDirectory.Open(dir.File("no/such.mpg"))), 0x80070003u);
  CInputReader directory;
  EXPECT_EQ(static_cast<uint32_t>(directory.Open(dir.Path())), 0x8007010Bu);  // ERROR_DIRECTORY
  CInputReader stdinReader;
  EXPECT_EQ(stdinReader.Open("-"), S_OK);
  EXPECT_EQ(stdinReader.DisplayName(), "standard input");
}

// The caller's stop check ends reading before the next read of the system:
// what was peeked still comes, nothing after it.
TEST(HostInputReader, AStopRequestEndsReadingAfterThePeekedBytes) {
  TempDir dir;
  std::string bytes = Pattern(50000);
  ASSERT_TRUE(WriteWholeFile(dir.File("in.mpg"), bytes));
  bool stop = false;
  // The callback holds a reference to `stop`, so setting the flag later takes effect in the open
  // reader.
  CInputReader input([&stop] { return stop; });
  ASSERT_EQ(input.Open(dir.File("in.mpg")), S_OK);
  const uint8_t *data = nullptr;
  size_t available = 0;
  ASSERT_EQ(input.Peek(1000, data, available), S_OK);
  // The exact count matters: the read after the stop must return these 1000 bytes and no more.
  ASSERT_EQ(available, 1000u);

  stop = true;
  static char block[50000];
  size_t got = 0;
  ASSERT_EQ(input.Read(block, sizeof block, got), S_OK);
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(std::string(block, got), bytes.substr(0, 1000));
  // The stopped read succeeds with a short count, just as at the end of a file; Interrupted and
  // AtEnd tell the two apart.
  EXPECT_TRUE(input.Interrupted());
  EXPECT_FALSE(input.AtEnd());
  EXPECT_EQ(input.BytesRead(), 1000);
}

}  // namespace
