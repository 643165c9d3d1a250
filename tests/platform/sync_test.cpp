/*
 * Checks the locks, events and process heap of the Win32 layer. Each test makes and frees its own
 * object, so no state passes between them. Waits with a timeout of 0 serve as a poll of an event's
 * state, and a second thread comes in where one thread alone could not show the behaviour.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32.h"

TEST(Win32Sync, CriticalSectionIsRecursive) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  LeaveCriticalSection(&section);
  std::atomic<bool> entered{false};
  // Needs another thread, because the owner could always enter again. Two enters less one leave
  // keep the section held once.
  std::thread other([&] {
    entered = TryEnterCriticalSection(&section) != FALSE;
    if (entered) LeaveCriticalSection(&section);
  });
  other.join();
  EXPECT_FALSE(entered);  // still held once by this thread
  LeaveCriticalSection(&section);
  DeleteCriticalSection(&section);
}

TEST(Win32Sync, AutoResetEventReleasesOneWaitAndClears) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  // The successful wait above used up the signal, so this one finds the event clear.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::thread setter([&] {
    Sleep(20);
    SetEvent(event);
  });
  // The signal comes after about 20 ms; 5000 only bounds a failing run.
  EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  setter.join();
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Win32Sync, ManualResetEventStaysSet) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(event));
}

TEST(Win32Sync, ProcessHeapZeroFillsAndGrows) {
  auto *block = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
  block[0] = 7;
  block = static_cast<BYTE *>(HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, block, 5000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 7);
  // Only the bytes added by the growth have to be zero.
  for (int i = 100; i < 5000; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
}
