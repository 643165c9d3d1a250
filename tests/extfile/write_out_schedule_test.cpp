// The generic predicate starts the system's write-out after every 8 MiB
// written to a file, counting afresh for each file.
#include <gtest/gtest.h>

#include <vector>

#include "extfile/write_out_schedule.h"

namespace {

HANDLE Handle(uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

constexpr DWORD kMiB = 1u << 20;

}  // namespace

TEST(WriteOutSchedule, StartsAfterEveryEightMebibytesOfOneFile) {
  struct Step {
    uintptr_t file;
    DWORD bytes;
    bool due;
  };
  const Step steps[] = {
      {4, 7 * kMiB, false},
      {4, kMiB - 1, false},   // one byte short of 8 MiB
      {4, 1, true},           // exactly 8 MiB
      {4, 8 * kMiB - 1, false},
      {4, 2, true},           // past 8 MiB again: the count starts over at 0
      {4, 16 * kMiB, true},   // one large write
      {8, 6 * kMiB, false},   // another volume starts its own count
      {8, 2 * kMiB, true},
      {4, 7 * kMiB, false},   // back to the first: counted afresh
      {4, 0, false},
  };
  CWriteOutSchedule schedule;
  int index = 0;
  for (const Step &step : steps) {
    SCOPED_TRACE(index++);
    EXPECT_EQ(schedule.Written(Handle(step.file), step.bytes), step.due);
  }
}
