#pragma once
// Load, call, unload, again and again, as a host that loads a DLL for each
// task does: after the cycles no handle, TLS slot, thread or heap byte may be
// left that was not there before them, nor an unload that had to leave
// threads' copies of thread-local data behind. Then keeps each DLL loaded
// while short threads call it and end: they must leave nothing either. First
// shows, on DLLs that leak one of each on purpose, that every counter moves
// by one a cycle.
#include "resources.h"

namespace sweep {

struct CycleCounts {
  int loadOnly = 10000;    // each DLL loaded and unloaded, nothing called
  int quickCalls = 10000;  // memprobe's exports that return at once; every cpuplace export kind
  int memprobeAll = 100;   // every memprobe export kind: about a second a cycle (its calibration alone 0.5 s)
  int leakCheck = 20;      // cycles of each deliberate leak
  // Short threads calling each DLL while it stays loaded (memprobe's call
  // takes some 50 ms: its measurement starts before the input is refused).
  int threadsWhileLoaded = 2000;
};

// Runs the check, prints one line per kind of cycle, returns the failures.
// The DLLs must not be held loaded meanwhile (a load would only count up);
// advapi32.dll must be (see sweep_main.cpp).
// `perLoadHandles` receives what one load and unload of memprobe.dll leaves.
int RunLoadCycles(const CycleCounts& counts, long long& perLoadHandles);

}  // namespace sweep
