#include "fake_machine.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace cpuplace::testing {

namespace {

std::uint32_t Number(const std::string& text) {
  std::size_t used = 0;
  const unsigned long value = std::stoul(text, &used, 0);
  if (used != text.size()) throw std::invalid_argument("bad number " + text);
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint32_t> Numbers(const std::string& text) {
  std::vector<std::uint32_t> out;
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) out.push_back(Number(item));
  return out;
}

}  // namespace

CpuSetRecord MakeCpuSet(std::uint32_t id, std::uint16_t group, std::uint8_t lp, std::uint8_t flags) {
  CpuSetRecord r{};
  r.Size = kCpuSetRecordBytes;
  r.Type = kCpuSetInformationType;
  r.Id = id;
  r.Group = group;
  r.LogicalProcessorIndex = lp;
  r.CoreIndex = static_cast<std::uint8_t>(lp / 2);
  r.LastLevelCacheIndex = static_cast<std::uint8_t>(group);
  r.NumaNodeIndex = static_cast<std::uint8_t>(group);
  r.EfficiencyClass = static_cast<std::uint8_t>(lp % 2);
  r.AllFlags = flags;
  return r;
}

FakeMachine ParseMachine(const std::string& description) {
  FakeMachine m;
  std::uint32_t groups = 1, perGroup = 16, otherRecords = 0;
  std::string order = "sorted";
  std::string idOrder = "ascending";
  std::vector<std::uint32_t> elsewhere, target, parked;
  std::stringstream words(description);
  for (std::string word; words >> word;) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) throw std::invalid_argument("no value in " + word);
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "groups")
      groups = Number(value);
    else if (key == "per_group")
      perGroup = Number(value);
    else if (key == "order")
      order = value;
    else if (key == "ids")
      idOrder = value;
    else if (key == "other_records")
      otherRecords = Number(value);
    else if (key == "elsewhere")
      elsewhere = Numbers(value);
    else if (key == "target")
      target = Numbers(value);
    else if (key == "parked")
      parked = Numbers(value);
    else if (key == "probe_length")
      m.probeLength = Number(value);
    else if (key == "trailing")
      m.trailingBytes = Number(value);
    else if (key == "grow")
      m.grow = Number(value) != 0;
    else if (key == "defaults")
      m.defaults = Numbers(value);
    else if (key == "defaults_grow")
      m.defaultsGrow = Number(value);
    else if (key == "selected")
      m.selected = Numbers(value);
    else if (key == "selected_grow")
      m.selectedGrow = Number(value) != 0;
    else if (key == "fail_read")
      m.failRead = Number(value);
    else
      throw std::invalid_argument("unknown key " + key);
  }
  if (order != "sorted" && order != "reversed" && order != "shuffled") throw std::invalid_argument("order " + order);
  if (idOrder != "ascending" && idOrder != "descending") throw std::invalid_argument("ids " + idOrder);

  auto has = [](const std::vector<std::uint32_t>& list, std::uint32_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  for (std::uint32_t g = 0; g < groups; ++g) {
    for (std::uint32_t lp = 0; lp < perGroup; ++lp) {
      const std::uint32_t index = g * perGroup + lp;
      std::uint8_t flags = 0;
      if (has(parked, index)) flags |= kCpuSetParked;
      if (has(elsewhere, index)) flags |= kCpuSetAllocated;
      if (has(target, index)) flags |= kCpuSetAllocated | kCpuSetAllocatedToTargetProcess;
      const std::uint32_t id = idOrder == "ascending" ? 0x100 + index : 0x100 + (groups * perGroup - 1 - index);
      m.records.push_back(MakeCpuSet(id, static_cast<std::uint16_t>(g), static_cast<std::uint8_t>(lp), flags));
    }
  }
  if (order == "reversed") std::reverse(m.records.begin(), m.records.end());
  if (order == "shuffled") {
    // A fixed permutation: stride 7 through the list (7 is coprime with any
    // size not divisible by 7; other sizes fall back to reversing).
    const std::size_t n = m.records.size();
    if (n % 7 != 0) {
      std::vector<CpuSetRecord> shuffled;
      for (std::size_t i = 0; i < n; ++i) shuffled.push_back(m.records[(i * 7 + 3) % n]);
      m.records = shuffled;
    } else {
      std::reverse(m.records.begin(), m.records.end());
    }
  }
  // Records of another type, with values that would corrupt the order if read.
  for (std::uint32_t k = 0; k < otherRecords; ++k) {
    CpuSetRecord other{};
    other.Size = kCpuSetRecordBytes;
    other.Type = 1;
    other.Id = 0x100;  // the ID of index 0, so a stray read shows
    other.Group = 0;
    other.LogicalProcessorIndex = 0;
    const std::size_t at = std::min<std::size_t>(m.records.size(), std::size_t{k} * 3 + 1);
    m.records.insert(m.records.begin() + static_cast<std::ptrdiff_t>(at), other);
  }
  return m;
}

std::vector<unsigned char> MachineBytes(const FakeMachine& machine) {
  std::vector<unsigned char> bytes(machine.records.size() * kCpuSetRecordBytes + machine.trailingBytes, 0);
  if (!machine.records.empty())
    std::memcpy(bytes.data(), machine.records.data(), machine.records.size() * kCpuSetRecordBytes);
  return bytes;
}

}  // namespace cpuplace::testing
