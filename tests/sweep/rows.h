#pragma once
// The bad-input table: one row per call of an export with one kind of bad
// input, and the outcome its contract promises, written as text. A new export
// adds its rows to the table of its library (rows_memprobe.cpp,
// rows_cpuplace.cpp), one Row each.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library.h"

namespace sweep {

struct Row {
  const char* exportName;
  std::string input;                  // what is bad about the arguments
  std::function<std::string()> call;  // one call, its outcome as text
  std::string expected;               // the outcome the contract promises
  int maxRepetitions = 1000;          // calls that take long (threads, warm-up spins) repeat less
  // Heap bytes the row may move by because its state follows the system, not
  // the calls: the usage sampler keeps one entry per running process, so
  // processes starting and ending elsewhere move it by some tens of bytes
  // each. A leak of even a few bytes a call still shows over the repetitions.
  std::int64_t heapSlack = 0;
};

// Process and thread IDs the rows use besides the constant bad ones.
struct Targets {
  DWORD ownProcess = 0;
  DWORD ownThread = 0;
  DWORD finishedProcess = 0;  // a child that has ended, with no handle left open to it
  DWORD finishedThread = 0;   // that child's main thread
  std::uint64_t processMask = 0;
  // What the system offers: Wine 8 has neither getter of CPU sets, and its
  // SetThreadIdealProcessorEx fails with 120.
  bool hasProcessDefaultCpuSets = false;
  bool hasThreadSelectedCpuSets = false;
  bool onWine = false;
};

// The DLLs, loaded by name beside the program as the host loads them.
struct Dlls {
  probe::Library memprobe{L"memprobe.dll"};
  probe::Library cpuplace{L"cpuplace.dll"};
};

std::vector<Row> MemprobeRows(const Dlls& dlls);
std::vector<Row> CpuplaceRows(const Dlls& dlls, const Targets& targets);

// Outcome texts shared by the tables.
std::string Code(std::uint32_t status);       // "0", "87", ...
std::string Number(double value);             // "0", "positive", or the value when negative or not finite
std::string Caught(const std::exception& e);  // "exception: TEXT"

// Runs `call`, or returns Caught(...) of the standard exception that leaves it.
std::string Outcome(const std::function<std::string()>& call);

}  // namespace sweep
