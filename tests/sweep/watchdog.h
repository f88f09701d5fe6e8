#pragma once
// Ends the whole run, naming the row, when one call does not return in time.
#include <windows.h>

#include <atomic>
#include <string>

#include "scoped_handle.h"

namespace sweep {

class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Until Disarm, a call that runs past `milliseconds` ends the process with
  // exit code 3 after printing "sweep: TIMEOUT ..." with `row`.
  void Arm(const std::string& row, DWORD milliseconds);
  void Disarm();

 private:
  static DWORD WINAPI Watch(void* self);

  CRITICAL_SECTION lock_;
  std::string row_;
  ULONGLONG deadline_ = 0;  // 0: disarmed
  DWORD limit_ = 0;
  std::atomic<bool> stop_{false};
  win::ScopedHandle wake_;
  win::ScopedHandle thread_;
};

}  // namespace sweep
