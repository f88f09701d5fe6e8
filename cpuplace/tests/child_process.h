#pragma once
// A running placement_child.exe (next to the test program) that the test may
// place, with `extraThreads` threads besides its main thread, all started
// (and described) before the constructor returns; Finish() lets it report and
// returns what it printed.
#include <windows.h>

#include <string>

#include "scoped_handle.h"

namespace cpuplace::testing {

class ChildProcess {
 public:
  explicit ChildProcess(int extraThreads = 0);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  DWORD processId() const { return processId_; }
  DWORD threadId() const { return threadId_; }

  // Signals the child, waits for it to exit and returns its output line.
  std::string Finish();

 private:
  win::ScopedHandle event_;
  win::ScopedHandle process_;
  win::ScopedHandle thread_;
  win::ScopedHandle output_;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
};

}  // namespace cpuplace::testing
