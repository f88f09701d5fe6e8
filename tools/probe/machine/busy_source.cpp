// How busy the machine is, from the system's own processor times: the idle,
// kernel and user time of all processors together (GetSystemTimes; kernel
// time includes idle time) and this process's time (GetProcessTimes).
#include <windows.h>

#include <chrono>
#include <thread>

#include "busy_source.h"

namespace probe {

namespace {

double Seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

report::ProcessorTimes ReadTimes() {
  report::ProcessorTimes t;
  FILETIME idle{}, kernel{}, user{}, created{}, exited{}, ownKernel{}, ownUser{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return t;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &ownKernel, &ownUser)) return t;
  t.available = true;
  t.total = Seconds(kernel) + Seconds(user);
  t.busy = t.total - Seconds(idle);
  t.own = Seconds(ownKernel) + Seconds(ownUser);
  t.wall = SteadySeconds();
  return t;
}

}  // namespace

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

BusySource SystemBusySource() {
  return {"GetSystemTimes", ReadTimes,
          [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

}  // namespace probe
