#pragma once
// The current process's threads and processors, as the system lists them.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include "scoped_handle.h"

namespace memprobe::testing {

inline int ProcessThreadCount() {
  const win::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

inline DWORD_PTR ProcessMask() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return process;
}

// Reading a thread's mask means setting one: the process's own mask is always
// valid, and the value read is put straight back.
inline DWORD_PTR CurrentThreadAffinity() {
  const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), ProcessMask());
  SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

inline int ProcessorCount() { return __builtin_popcountll(ProcessMask()); }

// The k-th logical processor (from 0) that the process may run on; -1 when
// there are not that many.
inline int AllowedProcessor(int k) {
  const DWORD_PTR mask = ProcessMask();
  for (int bit = 0; bit < 64; ++bit) {
    if (((mask >> bit) & 1u) != 0 && k-- == 0) return bit;
  }
  return -1;
}

// A test with real threads checks that none is left behind. Under Wine the
// first skip or failure of a GoogleTest process starts a thread of its own, so
// only a test that ran clean is counted.
class NoThreadLeft : public ::testing::Test {
 protected:
  void SetUp() override { threadsBefore_ = ProcessThreadCount(); }
  void TearDown() override {
    if (!IsSkipped() && !HasFailure()) {
      EXPECT_EQ(ProcessThreadCount(), threadsBefore_);
    }
  }
  int threadsBefore_ = 0;
};

}  // namespace memprobe::testing
