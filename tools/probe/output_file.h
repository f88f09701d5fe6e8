#pragma once
// Files that probe writes on request (CSV, SVG).
#include <fstream>
#include <stdexcept>
#include <string>

namespace probe {

// Replaces the file at `path` with `text`; raises std::runtime_error when it
// cannot be written.
inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace probe
