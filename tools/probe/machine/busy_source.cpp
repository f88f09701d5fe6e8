// How busy the machine is, from the system's own processor times: the idle,
// kernel and user time of all processors together (GetSystemTimes; kernel
// time includes idle time) and this process's time (GetProcessTimes).
#include <windows.h>

#include <chrono>
#include <thread>

#include "report_run.h"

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

BusySource SystemBusySource() {
  return {"GetSystemTimes", ReadTimes,
          [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

}  // namespace probe
