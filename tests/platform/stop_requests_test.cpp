// SIGINT, SIGTERM and SIGHUP reach the routed handler once; a second one
// ends the process as the default does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "platform/stop_requests.h"

namespace {

// Take writes these and the tests read them: the last signal received and the number of
// deliveries.
std::atomic<int> seen{0};
std::atomic<int> calls{0};

bool Take(int signal) {
  seen.store(signal);
  calls.fetch_add(1);
  return true;
}

// Signal dispositions belong to the whole process, so a routing left behind would carry over into
// later tests of the same binary.
void RestoreDefaults() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
}

}  // namespace

TEST(StopRequests, EachStopSignalReachesTheHandler) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    seen.store(0);
    calls.store(0);
    // Routed anew in each round, because a second request under the same routing would end the
    // test process.
    RouteStopRequests(Take);
    // raise returns only after the handler has run, so the checks need no wait.
    raise(sig);
    EXPECT_EQ(seen.load(), sig);
    EXPECT_EQ(calls.load(), 1);
  }
  RestoreDefaults();
}

TEST(StopRequests, ABlockedPipeReadReturnsAtTheSignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  RouteStopRequests(Take);
  pid_t self = getpid();
  pid_t sender = fork();
  if (sender == 0) {
    // Gives the parent time to block in read. Nobody writes to the pipe and the parent keeps its
    // write end open, so only the signal can end that read.
    usleep(200 * 1000);
    kill(self, SIGHUP);
    _exit(0);
  }
  char byte;
  ssize_t got = read(ends[0], &byte, 1);
  // Saved at once, since waitpid and close may overwrite errno.
  int err = errno;
  waitpid(sender, nullptr, 0);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(err, EINTR);
  EXPECT_EQ(seen.load(), SIGHUP);
  RestoreDefaults();
}

TEST(StopRequests, TheSecondRequestEndsTheProcess) {
  // Runs in a child because the second SIGHUP must kill the process; an exit with 3 or 0 fails the
  // WIFSIGNALED check.
  pid_t child = fork();
  if (child == 0) {
    calls.store(0);
    RouteStopRequests(Take);
    raise(SIGHUP);
    if (calls.load() != 1) _exit(3);
    raise(SIGHUP);
    _exit(0);  // not reached: the second one kills
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}
