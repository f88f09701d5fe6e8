#pragma once
#include <functional>
#include <string>

#include "report_model.h"

namespace probe {

// Seconds on a steady clock.
double SteadySeconds();

// Where the busy time of the machine comes from; tests script it.
struct BusySource {
  std::string name;                              // "GetSystemTimes"
  std::function<report::ProcessorTimes()> read;  // the system's and this process's times now
  std::function<void(double seconds)> wait;      // waits before the run
};
BusySource SystemBusySource();

}  // namespace probe
