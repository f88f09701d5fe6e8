#pragma once
// Small helpers shared by probe's cpuplace commands: one 64-bit mask from the
// command line, and the status line every command prints.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "input_checks.h"
#include "inventory/inventory_text.h"
#include "topology/cpu_set_text.h"

namespace probe {

inline std::uint64_t OneMaskWord(const std::string& text) {
  const auto words = cpuplace::ParseMaskWords(text);
  if (!words || words->size() > 1) throw BadInput(text + " is not a 64-bit mask (hex with 0x, or decimal)");
  return words->empty() ? 0 : (*words)[0];
}

// Prints "CALL: CODE (NAME)" and returns the process exit code for it.
inline int PrintStatus(const std::string& call, std::uint32_t code) {
  std::printf("%s: %s\n", call.c_str(), cpuplace::StatusText(code).c_str());
  return code == 0 ? 0 : 1;
}

}  // namespace probe
