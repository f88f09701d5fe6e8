#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "system_records.h"
#include "topology/processor_info_win.h"
#include "topology/processor_records.h"

namespace probe {

namespace {

const char* CacheTypeName(std::uint32_t type) {
  switch (type) {
    case 0:
      return "unified";
    case 1:
      return "instruction";
    case 2:
      return "data";
    case 3:
      return "trace";
    default:
      return "?";
  }
}

// "0-3,8" style list of the processors in a group mask, with the group when not 0.
std::string ProcessorList(const memprobe::GroupMask& g) {
  std::string out;
  for (int bit = 0; bit < 64;) {
    if (((g.mask >> bit) & 1u) == 0) {
      ++bit;
      continue;
    }
    int end = bit;
    while (end + 1 < 64 && ((g.mask >> (end + 1)) & 1u) != 0) ++end;
    if (!out.empty()) out += ",";
    out += std::to_string(bit) + (end > bit ? "-" + std::to_string(end) : "");
    bit = end + 1;
  }
  return g.group == 0 ? out : "group " + std::to_string(g.group) + ": " + out;
}

std::string SizeText(std::uint32_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

void RunCache(bool json, const CommandContext& ctx) {
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"GetProcessorCacheInfo"});
  auto cacheInfo = memprobe.Guarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo");
  std::int32_t l1 = 0, l2 = 0, l3 = 0;
  cacheInfo(&l1, &l2, &l3);

  const std::vector<std::byte> bytes = QuerySystemProcessorRecords(memprobe::kRelationCache);
  const auto caches = memprobe::CacheRecordsOf(memprobe::WalkProcessorRecords(bytes.data(), bytes.size()));
  const auto sharedBy = [](const memprobe::CacheRecord& c) {
    std::string shared;
    for (const memprobe::GroupMask& g : c.sharedBy) shared += (shared.empty() ? "" : "; ") + ProcessorList(g);
    return shared;
  };
  if (json) {
    nlohmann::json out = {{"totals", {{"l1Bytes", l1}, {"l2Bytes", l2}, {"l3Bytes", l3}}}};
    out["records"] = nlohmann::json::array();
    for (const memprobe::CacheRecord& c : caches) {
      out["records"].push_back({{"level", c.level},
                                {"type", CacheTypeName(c.type)},
                                {"sizeBytes", c.sizeBytes},
                                {"lineBytes", c.lineSize},
                                {"sharedBy", sharedBy(c)}});
    }
    std::printf("%s\n", CommandDocument(ctx, out).dump(2).c_str());
    return;
  }
  // The export adds up every cache of a level, instruction and data alike,
  // over every core; the records below show each cache on its own.
  std::printf("cache totals (GetProcessorCacheInfo: every cache of the level, all cores, data and instruction)\n");
  std::printf("  L1 %12d bytes\n  L2 %12d bytes\n  L3 %12d bytes\n", l1, l2, l3);
  std::printf("\n%zu cache records\n%5s  %-11s  %10s  %4s  %s\n", caches.size(), "level", "type", "size", "line",
              "shared by processors");
  for (const memprobe::CacheRecord& c : caches) {
    std::printf("%5u  %-11s  %10s  %4u  %s\n", c.level, CacheTypeName(c.type), SizeText(c.sizeBytes).c_str(),
                c.lineSize, sharedBy(c).c_str());
  }
}

}  // namespace

void AddCacheCommand(CLI::App& app, const CommandContext& ctx) {
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("cache", "cache totals (GetProcessorCacheInfo) and the per-cache records");
  AddJsonFlag(cmd, *json);
  cmd->callback([json, &ctx] { RunCache(*json, ctx); });
}

}  // namespace probe
