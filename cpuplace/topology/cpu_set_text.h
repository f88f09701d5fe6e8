#pragma once
// Text forms of index masks and CPU-set listings for the command-line tools.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cpuplace {

// Returns the words of a mask written in hex ("0x" optional, any length, word
// 0 = the lowest 16 digits) or in decimal (one word); nullopt for anything
// else, including an empty text or a decimal value over 64 bits.
std::optional<std::vector<std::uint64_t>> ParseMaskWords(const std::string& text);

// Returns "0x" and the hex digits of all words, highest word first, without
// leading zeros ("0x0" for an all-zero mask).
std::string FormatMaskWords(const std::vector<std::uint64_t>& words);

// One line of a CPU-set listing: the record's fields and its index.
struct CpuSetRow {
  std::uint32_t index;
  std::uint32_t id;
  std::uint16_t group;
  std::uint8_t logicalProcessor;
  std::uint8_t numaNode;
  std::uint8_t lastLevelCache;
  std::uint8_t efficiencyClass;
  bool parked;
  bool allocated;
  bool allocatedToTarget;
};

// Returns a header line and one aligned line per row, each ending in '\n'.
std::string FormatCpuSetTable(const std::vector<CpuSetRow>& rows);

}  // namespace cpuplace
