// Calls the program uses on POSIX beyond the volumes: full path names, the
// standard input as a handle, and reads of a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/win32.h"

TEST(Win32Paths, FullPathNameJoinsAndResolves) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char full[4096];
  DWORD length = GetFullPathNameA("a/./b/../c.mpg", sizeof full, full, nullptr);
  EXPECT_EQ(std::string(full, length), std::string(cwd) + "/a/c.mpg");
  length = GetFullPathNameA("/x/y/../z.mpg", sizeof full, full, nullptr);
  EXPECT_STREQ(full, "/x/z.mpg");
  EXPECT_EQ(length, 8u);
  // Too small: the size needed, the terminator counted.
  EXPECT_EQ(GetFullPathNameA("/x/z.mpg", 4, full, nullptr), 9u);
  EXPECT_EQ(GetFullPathNameA("", sizeof full, full, nullptr), 0u);
}

TEST(Win32Streams, APipeReadAnswersWhatIsThereAndTheEnd) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  int saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(input), static_cast<DWORD>(FILE_TYPE_PIPE));
  char buffer[100];
  DWORD got = 0;
  // Three bytes of a hundred: the read does not wait for more.
  EXPECT_TRUE(ReadFile(input, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 3u);
  close(ends[1]);
  EXPECT_TRUE(ReadFile(input, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // The same handle again; closing it leaves the descriptor open.
  EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), input);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(ends[0]);
}
