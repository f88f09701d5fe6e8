#include "measure_options.h"

#include <windows.h>

namespace probe {

int ChosenCpu(const ProcessLimits& limits, int cpu) {
  if (cpu != kPickCpu) return cpu;
  const int chosen = DefaultProcessor(limits);
  std::fprintf(stderr, "probe: on cpu %d, the highest processor this process may use (--cpu picks another)\n", chosen);
  std::fflush(stderr);
  return chosen;
}

bool ProgressOnConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void ShowProgress(const std::string& text) {
  if (ProgressOnConsole()) {
    std::fprintf(stderr, "\r%-90s", text.c_str());
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  std::fflush(stderr);
}

void ClearProgressLine() {
  if (!ProgressOnConsole()) return;
  std::fprintf(stderr, "\r%100s\r", "");
  std::fflush(stderr);
}

}  // namespace probe
