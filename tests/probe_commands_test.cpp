// probe's subcommands over a machine and exports that a test hands them: the
// input checks and the default processor take the handed limits, not this
// machine's, and a command calls what the export loader gave it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"

namespace probe {
namespace {

// What the scripted MeasureMemoryBandwidthEx was called with.
struct BandwidthCall {
  int calls = 0;
  std::uint64_t mib = 0;
  std::int32_t cpu = -2;
};
BandwidthCall lastCall;

void ScriptedBandwidth(std::uint64_t mib, std::int32_t, std::int32_t cpu, bool, bool, double* read, double* write,
                       double* copy) {
  lastCall = {lastCall.calls + 1, mib, cpu};
  *read = *write = *copy = 1;
}

// A context over `limits` whose loader hands out the scripted export (or
// none), noting which DLLs were asked for.
CommandContext Handed(const ProcessLimits& limits, std::vector<std::wstring>& asked, bool withExport = true) {
  CommandContext ctx{.limits = limits};
  ctx.exports = [&asked, withExport](const wchar_t* dll, const std::vector<std::string>&) {
    asked.emplace_back(dll);
    ExportTable table;
    if (withExport) table.Set("MeasureMemoryBandwidthEx", reinterpret_cast<void*>(&ScriptedBandwidth));
    return table;
  };
  return ctx;
}

// Parses `line` with every subcommand added over `ctx`; the parse error's
// text, empty when the line was accepted and run.
std::string ParseAndRun(const CommandContext& ctx, const std::string& line) {
  CLI::App app{"probe", "probe"};
  app.require_subcommand(1);
  for (const Command& command : kCommands) command.add(app, ctx);
  try {
    app.parse(line, false);
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  return {};
}

// Two groups, 80 logical processors, 4 GiB: more than this machine has.
constexpr ProcessLimits kBig{.logicalProcessors = 80, .groups = 2, .affinityMask = 0xFFFF, .physicalMemoryMiB = 4096};
// One group of four, of which this process may use 1 and 3.
constexpr ProcessLimits kSmall{.logicalProcessors = 4, .groups = 1, .affinityMask = 0b1010, .physicalMemoryMiB = 512};

TEST(ProbeCommands, ChecksTakeTheHandedMachine) {
  struct Case {
    const char* name;
    ProcessLimits limits;
    std::string line;
    std::string refusal;  // empty: accepted
    std::int32_t cpu;     // what the export receives when accepted
  };
  const Case cases[] = {
      {"beyond one group every processor is usable", kBig, "bandwidth --size 64 --cpu 79", "", 79},
      {"the last processor plus one", kBig, "bandwidth --size 64 --cpu 80",
       "80 is outside the allowed -1..79 (-1: not pinned; this machine has 80 logical processors)", 0},
      {"two buffers within physical memory", kBig, "bandwidth --size 2048 --cpu 0", "", 0},
      {"two buffers beyond physical memory", kBig, "bandwidth --size 2049",
       "2049 is outside the allowed 1..2048 (MiB: 2 buffers within physical memory)", 0},
      {"a processor outside the affinity mask", kSmall, "bandwidth --size 64 --cpu 2",
       "2 is not a processor this process may use (it may use 1,3)", 0},
      {"no --cpu: the highest processor of the mask", kSmall, "bandwidth --size 64", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> asked;
    const CommandContext ctx = Handed(c.limits, asked);
    lastCall = {};
    const std::string refusal = ParseAndRun(ctx, c.line);
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(lastCall.calls, 1);
      EXPECT_EQ(lastCall.cpu, c.cpu);
      EXPECT_EQ(asked, std::vector<std::wstring>{L"memprobe.dll"});
    } else {
      EXPECT_THAT(refusal, testing::HasSubstr(c.refusal));
      EXPECT_EQ(lastCall.calls, 0);
      EXPECT_TRUE(asked.empty()) << "nothing is loaded for a refused line";
    }
  }
}

TEST(ProbeCommands, AMissingExportIsNamed) {
  std::vector<std::wstring> asked;
  const CommandContext ctx = Handed(kBig, asked, false);
  lastCall = {};
  try {
    ParseAndRun(ctx, "bandwidth --size 64 --cpu 1");
    FAIL() << "ran without its export";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "missing export MeasureMemoryBandwidthEx");
  }
  EXPECT_EQ(lastCall.calls, 0);
}

}  // namespace
}  // namespace probe
