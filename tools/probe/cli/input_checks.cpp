#include "input_checks.h"

#include "scoped_handle.h"
#include "utf8.h"

#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace probe {

namespace {

std::string Range(long long lo, long long hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

std::string RealText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The whole number in `text`, or false when it is none (or beyond 64 bits).
bool ParseWhole(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0';
}

// Empty when a new file can be made in `folder`, else why not.
std::string FolderRefusal(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) return "folder " + folder.string() + " does not exist";
  if (!std::filesystem::is_directory(folder, ec)) return folder.string() + " is not a folder";
  const std::filesystem::path probe = folder / (".probe-write-check-" + std::to_string(GetCurrentProcessId()));
  const win::ScopedHandle h(CreateFileW(probe.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!h) return "folder " + folder.string() + " cannot be written (" + SystemErrorText(GetLastError()) + ")";
  return {};
}

std::filesystem::path FolderOf(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text =
      n > 0 && buffer != nullptr ? win::Utf8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string Shown(double value) { return RealText(value); }

CLI::Validator WholeIn(long long lo, long long hi, const std::string& unit) {
  const std::string range = Range(lo, hi) + (unit.empty() ? "" : " " + unit);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        long long v = 0;
        if (!ParseWhole(text, v)) return text + " is not a whole number; allowed: " + range;
        if (v < lo || v > hi) return text + " is outside the allowed " + range;
        return {};
      },
      Range(lo, hi));
}

CLI::Validator ZeroOrWholeIn(long long lo, long long hi, const std::string& unit) {
  const std::string range = "0 or " + Range(lo, hi) + (unit.empty() ? "" : " " + unit);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        long long v = 0;
        if (!ParseWhole(text, v)) return text + " is not a whole number; allowed: " + range;
        if (v != 0 && (v < lo || v > hi)) return text + " is outside the allowed " + range;
        return {};
      },
      "0 or " + Range(lo, hi));
}

CLI::Validator RealIn(double lo, double hi, bool openLow) {
  const std::string range = (openLow ? "above " + RealText(lo) + ", up to " : RealText(lo) + "..") + RealText(hi);
  return CLI::Validator(
      [lo, hi, openLow, range](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const bool number = !text.empty() && end != nullptr && *end == '\0' && std::isfinite(v);
        if (!number) return text + " is not a number; allowed: " + range;
        if (v > hi || v < lo || (openLow && v == lo)) return text + " is outside the allowed " + range;
        return {};
      },
      range);
}

CLI::Validator SizeMiB(const ProcessLimits& limits, std::uint64_t share) {
  const auto max = static_cast<long long>(limits.physicalMemoryMiB / share);
  return WholeIn(
      1, max > 0 ? max : 1,
      share == 1 ? "(MiB of physical memory)" : "(MiB: " + std::to_string(share) + " buffers within physical memory)");
}

CLI::Validator Processor(const ProcessLimits& limits, bool orNone) {
  const int n = limits.logicalProcessors;
  return WholeIn(orNone ? -1 : 0, n - 1,
                 "(" + std::string(orNone ? "-1: not pinned; " : "") + "this machine has " + std::to_string(n) +
                     " logical processors)");
}

std::string ProcessorList(std::uint64_t mask) {
  std::string text;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if (!(mask >> cpu & 1)) continue;
    int last = cpu;
    while (last < 63 && (mask >> (last + 1) & 1)) ++last;
    if (!text.empty()) text += ",";
    text += std::to_string(cpu);
    if (last > cpu) text += (last == cpu + 1 ? "," : "-") + std::to_string(last);
    cpu = last;
  }
  return text;
}

CLI::Validator UsableProcessor(const ProcessLimits& limits, bool orNone) {
  const CLI::Validator range = Processor(limits, orNone);
  // The process mask covers its own group; beyond one group, or where the
  // system does not say, every processor of the machine is taken as usable.
  const std::uint64_t process = limits.affinityMask;
  const std::uint64_t mask = limits.groups == 1 && process != 0 ? process : ~std::uint64_t{0};
  return CLI::Validator(
      [range, mask](std::string& text) -> std::string {
        std::string why = range(text);
        if (!why.empty()) return why;
        long long v = 0;
        ParseWhole(text, v);
        if (v >= 0 && v < 64 && !(mask >> v & 1)) {
          return text + " is not a processor this process may use (it may use " + ProcessorList(mask) + ")";
        }
        return {};
      },
      range.get_description());
}

CLI::Validator WritableFile() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::error_code ec;
        if (text.empty()) return "an empty path";
        if (std::filesystem::is_directory(text, ec)) return "cannot write " + text + ": it is a folder";
        const std::string why = FolderRefusal(FolderOf(text));
        return why.empty() ? std::string() : "cannot write " + text + ": " + why;
      },
      "FILE");
}

CLI::Validator WritableFolder() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::error_code ec;
        std::filesystem::path p = text.empty() ? std::filesystem::path(".") : std::filesystem::path(text);
        // The nearest part of the path that exists takes the folders to be made.
        while (!std::filesystem::exists(p, ec) && p.has_relative_path() && p.has_parent_path() &&
               p.parent_path() != p) {
          p = p.parent_path();
        }
        if (!std::filesystem::exists(p, ec)) p = ".";
        const std::string why = FolderRefusal(p);
        return why.empty() ? std::string() : "cannot write into " + text + ": " + why;
      },
      "FOLDER");
}

}  // namespace probe
