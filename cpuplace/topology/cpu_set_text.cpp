#include "topology/cpu_set_text.h"

#include <cstdio>

namespace cpuplace {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> ParseMaskWords(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    const std::size_t digits = text.size() - 2;
    std::vector<std::uint64_t> words((digits + 15) / 16, 0);
    for (std::size_t i = 0; i < digits; ++i) {
      const int d = HexDigit(text[text.size() - 1 - i]);
      if (d < 0) return std::nullopt;
      words[i / 16] |= static_cast<std::uint64_t>(d) << (4 * (i % 16));
    }
    return words;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (~std::uint64_t{0} - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return std::vector<std::uint64_t>{value};
}

std::string FormatMaskWords(const std::vector<std::uint64_t>& words) {
  std::string out;
  char buffer[17];
  for (std::size_t k = words.size(); k-- > 0;) {
    if (out.empty()) {
      if (words[k] == 0) continue;
      std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(words[k]));
    } else {
      std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(words[k]));
    }
    out += buffer;
  }
  return "0x" + (out.empty() ? std::string("0") : out);
}

std::string FormatCpuSetTable(const std::vector<CpuSetRow>& rows) {
  std::string out = "index  id          group  lp   numa  llc  eff  flags\n";
  char line[128];
  for (const CpuSetRow& r : rows) {
    std::string flags;
    if (r.parked) flags += "parked ";
    if (r.allocated) flags += r.allocatedToTarget ? "allocated(target) " : "allocated ";
    if (!flags.empty()) flags.pop_back();
    std::snprintf(line, sizeof line, "%5u  0x%08x  %5u  %3u  %4u  %3u  %3u  %s\n", r.index, r.id, unsigned{r.group},
                  unsigned{r.logicalProcessor}, unsigned{r.numaNode}, unsigned{r.lastLevelCache},
                  unsigned{r.efficiencyClass}, flags.empty() ? "-" : flags.c_str());
    out += line;
  }
  return out;
}

}  // namespace cpuplace
