#pragma once
// The one owner of the worker threads an export starts: it starts them
// through the platform table, lets them finish on every way out, and joins
// them, so that no worker outlives the call that started it.
#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "scoped_handle.h"
#include "platform/platform.h"

namespace memprobe {

class WorkerThreads {
 public:
  // `release` must make every started worker finish soon (set its stop or
  // done flag, open its go gate); it runs when the owner ends with workers
  // not yet joined, before they are joined. Reserves room for `expected`
  // workers (more may be started).
  WorkerThreads(const Platform& platform, std::function<void()> release, std::size_t expected = 2);
  // Runs `release` and joins when workers are still running; never raises.
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `body`, which must not raise, on a new thread with the default
  // stack. Returns false, with the system's last-error value left as the
  // failed CreateThread set it, when the thread cannot be started; the
  // workers started before it are still owned (stop them with Release and
  // JoinAll, or let the owner end). Raises BadAllocation, with nothing
  // started, when the body cannot be stored.
  bool Start(std::function<void()> body);

  // Waits for every started worker not yet waited for, in start order, and
  // keeps the handles open: a phase timed up to the end of its workers reads
  // its clock here, before JoinAll closes them. Returns false when a wait
  // fails (the others are still waited for).
  bool WaitAll();

  // WaitAll, then closes the handle of every worker that ended. Returns false
  // when a wait fails.
  bool JoinAll();

  // Runs `release` now.
  void Release() const;

  std::size_t started() const { return workers_.size(); }

 private:
  struct Worker {
    std::function<void()> body;
    win::ScopedHandle thread;
    bool ended = false;  // waited for
  };
  static DWORD WINAPI Run(void* worker);

  const Platform& platform_;
  std::function<void()> release_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool joined_ = true;
};

}  // namespace memprobe
