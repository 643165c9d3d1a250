#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "host/input_reader.h"
#include "cli/interrupt.h"

namespace {

// A read blocked on a quiet pipe returns at the interrupt with what it had.
TEST(CliInputReader, AnInterruptEndsABlockedPipeRead) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  int saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);

  ClearInterrupt();
  CInputReader input(InterruptRequested);
  ASSERT_EQ(input.Open("-"), S_OK);
  EXPECT_EQ(input.KnownSize(), -1);
  pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    usleep(200 * 1000);
    pthread_kill(reader, SIGINT);
  });
  char buffer[100];
  size_t got = 0;
  HRESULT result = input.Read(buffer, sizeof buffer, got);
  interrupter.join();

  dup2(saved, STDIN_FILENO);
  close(saved);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_TRUE(input.Interrupted());
  EXPECT_FALSE(input.AtEnd());
  EXPECT_TRUE(InterruptRequested());
  EXPECT_EQ(InterruptSignal(), SIGINT);
  EXPECT_EQ(InterruptExitStatus(), 130);
  ClearInterrupt();
  EXPECT_FALSE(InterruptRequested());
  // Leave SIGINT as the test runner had it.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
