#include "watchdog.h"

#include <cstdio>

namespace sweep {

Watchdog::Watchdog() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  InitializeCriticalSection(&lock_);
  thread_.reset(CreateThread(nullptr, 0, Watch, this, 0, nullptr));
}

Watchdog::~Watchdog() {
  stop_ = true;
  SetEvent(wake_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
  DeleteCriticalSection(&lock_);
}

void Watchdog::Arm(const std::string& row, DWORD milliseconds) {
  EnterCriticalSection(&lock_);
  row_ = row;
  limit_ = milliseconds;
  deadline_ = GetTickCount64() + milliseconds;
  LeaveCriticalSection(&lock_);
}

void Watchdog::Disarm() {
  EnterCriticalSection(&lock_);
  deadline_ = 0;
  LeaveCriticalSection(&lock_);
}

DWORD WINAPI Watchdog::Watch(void* self) {
  auto* dog = static_cast<Watchdog*>(self);
  while (!dog->stop_) {
    WaitForSingleObject(dog->wake_.get(), 100);
    EnterCriticalSection(&dog->lock_);
    const bool late = dog->deadline_ != 0 && GetTickCount64() > dog->deadline_;
    if (late) {
      std::printf("\nsweep: TIMEOUT: row %s did not return within %lu ms\n", dog->row_.c_str(),
                  static_cast<unsigned long>(dog->limit_));
      std::fflush(stdout);
      std::fprintf(stderr, "sweep: TIMEOUT: row %s\n", dog->row_.c_str());
      TerminateProcess(GetCurrentProcess(), 3);
    }
    LeaveCriticalSection(&dog->lock_);
  }
  return 0;
}

}  // namespace sweep
