#include "inventory/inventory_text.h"

#include <cstdio>

namespace cpuplace {

namespace {

const char* StatusName(std::uint32_t code) {
  switch (code) {
    case 0:
      return "ERROR_SUCCESS";
    case 1:
      return "ERROR_INVALID_FUNCTION";
    case 2:
      return "ERROR_FILE_NOT_FOUND";
    case 5:
      return "ERROR_ACCESS_DENIED";
    case 6:
      return "ERROR_INVALID_HANDLE";
    case 8:
      return "ERROR_NOT_ENOUGH_MEMORY";
    case 14:
      return "ERROR_OUTOFMEMORY";
    case 30:
      return "ERROR_READ_FAULT";
    case 31:
      return "ERROR_GEN_FAILURE";
    case 50:
      return "ERROR_NOT_SUPPORTED";
    case 87:
      return "ERROR_INVALID_PARAMETER";
    case 120:
      return "ERROR_CALL_NOT_IMPLEMENTED";
    case 122:
      return "ERROR_INSUFFICIENT_BUFFER";
    case 126:
      return "ERROR_MOD_NOT_FOUND";
    case 127:
      return "ERROR_PROC_NOT_FOUND";
    case 1168:
      return "ERROR_NOT_FOUND";
    case 1359:
      return "ERROR_INTERNAL_ERROR";
    case 0xE0170001u:
      return "ERROR_CPU_SET_CONFLICT";
    default:
      return nullptr;
  }
}

std::string Hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

}  // namespace

std::string StatusText(std::uint32_t code) {
  char buffer[48];
  if (const char* name = StatusName(code); name != nullptr) {
    std::snprintf(buffer, sizeof buffer, "%u (%s)", code, name);
  } else if ((code & 0xC0000000u) == 0xC0000000u) {
    std::snprintf(buffer, sizeof buffer, "0x%08X (NTSTATUS)", code);
  } else {
    std::snprintf(buffer, sizeof buffer, "%u (error)", code);
  }
  return buffer;
}

std::string FormatThreadTable(const std::vector<ThreadRow>& rows) {
  char line[256];
  std::snprintf(line, sizeof line, "%-8s  %-5s  %9s  %9s  %9s  %6s  %5s  %-18s  %-18s  %-5s  %s\n", "tid", "flags",
                "user ms", "kernel ms", "delta ms", "cpu %", "group", "affinity", "cpusets", "ideal", "description");
  std::string out = line;
  for (const ThreadRow& r : rows) {
    std::string flags;
    flags += (r.flags & 0x01) != 0 ? 'M' : '-';
    flags += (r.flags & 0x02) != 0 ? '*' : '-';
    std::snprintf(line, sizeof line, "%-8u  %-5s  %9.1f  %9.1f  %9.1f  %6.2f  %5u  %-18s  %-18s  %u:%-3u  ", r.threadId,
                  flags.c_str(), static_cast<double>(r.userTime) / 1e4, static_cast<double>(r.kernelTime) / 1e4,
                  static_cast<double>(r.cpuTimeDelta) / 1e4, r.cpuUsagePercent, unsigned{r.affinityGroup},
                  Hex(r.groupAffinityMask).c_str(), Hex(r.selectedCpuSetMask).c_str(), unsigned{r.idealGroup},
                  unsigned{r.idealNumber});
    out += line;
    out += r.description.empty() ? "-" : r.description;
    out += '\n';
  }
  return out;
}

std::string FormatUsageTable(double totalPercent, const std::vector<UsageRow>& rows) {
  char line[160];
  std::snprintf(line, sizeof line, "total CPU %.1f%%\n", totalPercent);
  std::string out = line;
  std::snprintf(line, sizeof line, "%-8s  %6s  %-25s  %s\n", "pid", "cpu %", "access", "name");
  out += line;
  for (const UsageRow& r : rows) {
    std::snprintf(line, sizeof line, "%-8u  %6.2f  %-25s  ", r.processId, r.usagePercent,
                  r.accessError == 0 ? "ok" : StatusText(r.accessError).c_str());
    out += line;
    out += r.name.empty() ? "-" : r.name;
    out += '\n';
  }
  return out;
}

}  // namespace cpuplace
