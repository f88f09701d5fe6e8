// The machine as probe report describes it, from the system's own records.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "machine_info.h"
#include "system_records.h"
#include "topology/processor_records.h"
#include "utf8.h"
#include "win_declarations.h"

namespace probe {

namespace {

// A REG_SZ or REG_DWORD value under HKEY_LOCAL_MACHINE as text; empty when missing.
std::string MachineValue(const wchar_t* key, const wchar_t* name) {
  wchar_t text[256] = {};
  DWORD size = sizeof text - sizeof text[0];
  DWORD type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ | RRF_RT_REG_DWORD, &type, text, &size) !=
      ERROR_SUCCESS) {
    return "";
  }
  if (type == REG_DWORD) {
    DWORD value = 0;
    std::memcpy(&value, text, sizeof value);
    return std::to_string(value);
  }
  return win::Utf8(text);
}

const char* CacheTypeText(std::uint32_t type) {
  const char* const names[] = {"unified", "instruction", "data", "trace"};
  return type < 4 ? names[type] : "other";
}

// Data before instruction before unified caches of one level.
std::uint32_t CacheTypeRank(std::uint32_t type) {
  const std::uint32_t ranks[] = {2, 1, 0, 3};
  return type < 4 ? ranks[type] : 4;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

}  // namespace

std::string UtcNow() {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

report::Machine ReadMachine() {
  report::Machine m;
  m.processorName =
      Trimmed(MachineValue(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString"));
  m.logicalProcessors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  m.groups = GetActiveProcessorGroupCount();
  const std::vector<std::byte> cores = QuerySystemProcessorRecords(memprobe::kRelationProcessorCore);
  m.cores = static_cast<std::uint32_t>(
      memprobe::CoreProcessorsOf(memprobe::WalkProcessorRecords(cores.data(), cores.size())).size());

  // One entry per kind of cache, with how many of it there are.
  const std::vector<std::byte> bytes = QuerySystemProcessorRecords(memprobe::kRelationCache);
  using Kind = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t>;
  std::map<Kind, std::uint32_t> kinds;
  const auto records = memprobe::CacheRecordsOf(memprobe::WalkProcessorRecords(bytes.data(), bytes.size()));
  for (const memprobe::CacheRecord& c : records) {
    ++kinds[Kind{c.level, CacheTypeRank(c.type), c.sizeBytes, c.lineSize, c.type}];
  }
  for (const auto& [kind, count] : kinds) {
    const auto& [level, rank, size, line, type] = kind;
    m.caches.push_back({level, CacheTypeText(type), size, line, count});
  }

  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  m.performanceCounterHz = static_cast<double>(frequency.QuadPart);

  const wchar_t* version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const std::string major = MachineValue(version, L"CurrentMajorVersionNumber");
  const std::string minor = MachineValue(version, L"CurrentMinorVersionNumber");
  const std::string build = MachineValue(version, L"CurrentBuildNumber");
  m.osVersion =
      major.empty() ? MachineValue(version, L"CurrentVersion") + "." + build : major + "." + minor + "." + build;
  const std::string product = MachineValue(version, L"ProductName");
  if (!product.empty()) m.osVersion += " (" + product + ")";

  const auto wine = reinterpret_cast<WineGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  m.wine = wine != nullptr;
  if (wine != nullptr) m.wineVersion = wine();
  return m;
}

std::uint64_t Level2Bytes(const report::Machine& m) {
  std::uint64_t bytes = 0;
  for (const report::CacheLevel& c : m.caches) {
    if (c.level == 2 && c.type != "instruction") bytes = std::max(bytes, c.sizeBytes);
  }
  return bytes;
}

std::uint64_t LastLevelBytes(const report::Machine& m) {
  std::uint32_t level = 0;
  std::uint64_t bytes = 0;
  for (const report::CacheLevel& c : m.caches) {
    if (c.type == "instruction") continue;
    if (c.level > level) {
      level = c.level;
      bytes = 0;
    }
    if (c.level == level) bytes = std::max(bytes, c.sizeBytes);
  }
  return bytes;
}

}  // namespace probe
