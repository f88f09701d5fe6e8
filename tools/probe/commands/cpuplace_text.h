#pragma once
// Small helpers shared by probe's cpuplace commands: wide text to UTF-8, one
// 64-bit mask from the command line, and the status line every command prints.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "input_checks.h"
#include "inventory/inventory_text.h"
#include "topology/cpu_set_text.h"

namespace probe {

inline std::string Utf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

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
