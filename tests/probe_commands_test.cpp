// probe's subcommands over a machine and exports that a test hands them: the
// input checks and the default processor take the handed limits, not this
// machine's, and a command calls what the export loader gave it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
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
      EXPECT_EQ(lastCall.calls, 5) << "one call in each of the default rounds";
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

// A machine and a time of the test's own, so that a document's context is
// known exactly.
report::Machine TestMachine() {
  return {.processorName = "Test Processor",
          .logicalProcessors = 80,
          .cores = 40,
          .groups = 2,
          .caches = {{.level = 2, .type = "unified", .sizeBytes = 1 << 20, .lineBytes = 64, .instances = 40}},
          .performanceCounterHz = 1e7,
          .osVersion = "10.0.19045",
          .wine = false};
}
std::string TestTime() { return "2027-01-01T12:00:00Z"; }

// The scripted ladder: each size's value in each of its rounds, and the
// sizes and passes in the order the command asked for them.
const std::map<std::uint64_t, std::vector<double>> kLadder = {
    {1, {10, 12, 11, 13, 9, 14}},
    {4, {20, 20, 26, 22, 21, 23}},
    {16, {100, 90, 95, 105, 110, 85}},
    {64, {150, 150, 150, 150, 150, 150}},
};
std::vector<std::uint64_t> ladderCalls;
std::vector<std::int32_t> ladderPasses;

double ScriptedLatency(std::uint64_t mib, std::int32_t passes, std::int32_t, std::uint32_t) {
  std::size_t round = 0;
  for (std::uint64_t called : ladderCalls) round += called == mib ? 1 : 0;
  ladderCalls.push_back(mib);
  ladderPasses.push_back(passes);
  return kLadder.at(mib).at(round);
}
double ScriptedTsc() { return 2.5e9; }

CommandContext Scripted(const ProcessLimits& limits, const std::string& line) {
  CommandContext ctx{.limits = limits, .machine = TestMachine, .now = TestTime};
  ctx.exports = [](const wchar_t*, const std::vector<std::string>&) {
    ExportTable table;
    table.Set("MeasureLatency", reinterpret_cast<void*>(&ScriptedLatency));
    table.Set("TestGetTscFrequency", reinterpret_cast<void*>(&ScriptedTsc));
    table.Set("MeasureMemoryBandwidthEx", reinterpret_cast<void*>(&ScriptedBandwidth));
    return table;
  };
  std::string word;
  for (char c : line + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      ctx.arguments.push_back(word);
      word.clear();
    }
  }
  return ctx;
}

// What `line` prints on standard output.
std::string Printed(const CommandContext& ctx, const std::string& line) {
  testing::internal::CaptureStdout();
  const std::string refusal = ParseAndRun(ctx, line);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(refusal, "");
  return out;
}

TEST(ProbeCommands, LatencyTakesEverySizeOnceARoundInTheSeedsOrder) {
  const std::string line = "latency --sizes 1,4,16,64 --passes 12 --rounds 6 --seed 12345 --cpu 1";
  const CommandContext ctx = Scripted(kBig, line);
  ladderCalls.clear();
  ladderPasses.clear();
  const std::string table = Printed(ctx, line);
  // MT19937 from 12345, each round's order shuffled front to back (worked
  // out apart from probe): 2 3 1 0 | 2 3 0 1 | 1 3 2 0 | 2 3 1 0 | 1 0 2 3 | 1 2 0 3.
  EXPECT_EQ(ladderCalls, (std::vector<std::uint64_t>{16, 64, 4, 1, 16, 64, 1,  4,  4, 64, 16, 1,
                                                     16, 64, 4, 1, 4,  1,  16, 64, 4, 16, 1,  64}));
  // 12 passes shared among 6 rounds.
  EXPECT_EQ(ladderPasses, std::vector<std::int32_t>(24, 2));
  // Medians of the middle two rounds; with 6 rounds the 95 % interval runs
  // from the smallest round to the largest (coverage 1 - 2 / 64).
  EXPECT_EQ(table,
            "latency ladder, cpu 1, seed 12345, TSC 2.500 GHz\n"
            "       MiB    passes   ns per load  rounds  95 % interval\n"
            "         1         2         11.50       6  [9.00, 14.00]\n"
            "         4         2         21.50       6  [20.00, 26.00]\n"
            "        16         2         97.50       6  [85.00, 110.00]\n"
            "        64         2        150.00       6  [150.00, 150.00]\n");

  ladderCalls.clear();
  const nlohmann::json doc = nlohmann::json::parse(Printed(ctx, line + " --json"));
  EXPECT_EQ(doc["tool"]["name"], "probe");
  EXPECT_FALSE(doc["tool"]["version"].get<std::string>().empty());
  EXPECT_EQ(doc["created"], "2027-01-01T12:00:00Z");
  EXPECT_EQ(doc["machine"]["processorName"], "Test Processor");
  EXPECT_EQ(doc["machine"]["logicalProcessors"], 80);
  EXPECT_EQ(doc["machine"]["tscHz"], 2.5e9) << "the command read the counter";
  EXPECT_EQ(doc["machine"]["caches"][0]["sizeBytes"], 1 << 20);
  EXPECT_EQ(doc["arguments"], ctx.arguments);
  EXPECT_EQ(doc["rounds"], 6);
  EXPECT_EQ(doc["passes"], 12);
  ASSERT_EQ(doc["points"].size(), 4u);
  const nlohmann::json& small = doc["points"][0];
  EXPECT_EQ(small["sizeMiB"], 1);
  EXPECT_EQ(small["passesPerRound"], 2);
  // Rounds in the order taken, not sorted.
  EXPECT_EQ(small["latencyNs"]["rounds"], (std::vector<double>{10, 12, 11, 13, 9, 14}));
  EXPECT_EQ(small["latencyNs"]["median"], 11.5);
  const nlohmann::json& interval = doc["points"][2]["latencyNs"]["interval"];
  EXPECT_EQ(interval["low"], 85);
  EXPECT_EQ(interval["high"], 110);
  EXPECT_EQ(interval["level"], 0.95);
  EXPECT_EQ(interval["lowerRank"], 1);
  EXPECT_EQ(interval["upperRank"], 6);
  EXPECT_DOUBLE_EQ(interval["coverage"].get<double>(), 0.96875);
}

TEST(ProbeCommands, LatencyBudgetIsSharedAmongTheRounds) {
  // 16,384 loads per MiB: 1,000,000 loads over 5 rounds is 200,000 a round,
  // 13 passes of 1 MiB (212,992 loads), 4 of 4 MiB, 1 of 16 and of 64 MiB.
  const std::string line = "latency --sizes 1,4,16,64 --budget 1000000 --rounds 5 --seed 1 --cpu 1 --json";
  const CommandContext ctx = Scripted(kBig, line);
  ladderCalls.clear();
  ladderPasses.clear();
  const nlohmann::json doc = nlohmann::json::parse(Printed(ctx, line));
  std::vector<int> perRound;
  for (const nlohmann::json& p : doc["points"]) perRound.push_back(p["passesPerRound"]);
  EXPECT_EQ(perRound, (std::vector<int>{13, 4, 1, 1}));
  EXPECT_EQ(doc["loadBudget"], 1000000);
  EXPECT_FALSE(doc.contains("passes"));
  EXPECT_EQ(ladderCalls.size(), 20u);
  // Five rounds are too few for a 95 % interval: the figure says so.
  EXPECT_EQ(doc["points"][0]["latencyNs"]["interval"]["notAvailable"],
            "too few rounds for an interval at 95 % (5; at least 6)");
  EXPECT_EQ(doc["points"][0]["latencyNs"]["median"], 11);
}

// The scripted bandwidth of the n-th call (from 1): read 10 + n, write 20 - n, copy 5 GiB/s.
std::vector<std::int32_t> bandwidthPasses;
void RoundsOfBandwidth(std::uint64_t, std::int32_t passes, std::int32_t, bool, bool, double* read, double* write,
                       double* copy) {
  bandwidthPasses.push_back(passes);
  const auto n = static_cast<double>(bandwidthPasses.size());
  *read = 10 + n;
  *write = 20 - n;
  *copy = 5;
}

TEST(ProbeCommands, BandwidthTakesOneCallARound) {
  const std::string line = "bandwidth --size 64 --passes 12 --cpu 1";
  CommandContext ctx = Scripted(kBig, line);
  ctx.exports = [](const wchar_t*, const std::vector<std::string>&) {
    ExportTable table;
    table.Set("MeasureMemoryBandwidthEx", reinterpret_cast<void*>(&RoundsOfBandwidth));
    return table;
  };
  bandwidthPasses.clear();
  const std::string table = Printed(ctx, line);
  // Five rounds by default, 12 passes shared among them: 3 a call.
  EXPECT_EQ(bandwidthPasses, std::vector<std::int32_t>(5, 3));
  const std::string none = "too few rounds for an interval at 95 % (5; at least 6)";
  EXPECT_EQ(table,
            "bandwidth, 64 MiB buffers, 12 passes, cpu 1\n"
            "           median        rounds  95 % interval\n"
            "read        13.00 GiB/s       5  " +
                none +
                "\n"
                "write       17.00 GiB/s       5  " +
                none +
                "\n"
                "copy         5.00 GiB/s       5  " +
                none + "\n");

  bandwidthPasses.clear();
  const nlohmann::json doc = nlohmann::json::parse(Printed(ctx, line + " --rounds 6 --json"));
  EXPECT_EQ(bandwidthPasses, std::vector<std::int32_t>(6, 2));
  EXPECT_EQ(doc["readGiBps"]["rounds"], (std::vector<double>{11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(doc["readGiBps"]["median"], 13.5);
  EXPECT_EQ(doc["writeGiBps"]["interval"]["low"], 14);
  EXPECT_EQ(doc["writeGiBps"]["interval"]["high"], 19);
  EXPECT_EQ(doc["sizeMiB"], 64);
  EXPECT_EQ(doc["passesPerRound"], 2);
  EXPECT_EQ(doc["machine"]["tscHz"], 0) << "bandwidth reads no counter";
  EXPECT_EQ(doc["created"], "2027-01-01T12:00:00Z");
}

// The scripted turnaround: mode m reads 10 * (m + 1) GiB/s plus the round (from 0).
std::vector<std::int32_t> turnaroundModes;
double ScriptedTurnaround(std::uint64_t, std::int32_t mode, std::int32_t, std::int32_t) {
  std::size_t round = 0;
  for (std::int32_t called : turnaroundModes) round += called == mode ? 1 : 0;
  turnaroundModes.push_back(mode);
  return 10.0 * (mode + 1) + static_cast<double>(round);
}

TEST(ProbeCommands, TurnaroundTakesItsModesInTheSeedsOrder) {
  const std::string line = "turnaround --mib 4 --seed 1 --cpu 1";
  CommandContext ctx = Scripted(kBig, line);
  ctx.exports = [](const wchar_t*, const std::vector<std::string>&) {
    ExportTable table;
    table.Set("MeasureRwTurnaround", reinterpret_cast<void*>(&ScriptedTurnaround));
    return table;
  };
  turnaroundModes.clear();
  const std::string table = Printed(ctx, line);
  // Seed 1, three points: 0 1 2 | 1 0 2 | 0 2 1 | 0 1 2 | 2 1 0 (worked out apart from probe).
  EXPECT_EQ(turnaroundModes, (std::vector<std::int32_t>{0, 1, 2, 1, 0, 2, 0, 2, 1, 0, 1, 2, 2, 1, 0}));
  const std::string none = "too few rounds for an interval at 95 % (5; at least 6)";
  EXPECT_EQ(table,
            "read/write turnaround, 4 MiB each way, 4 passes, cpu 1\n"
            "                 median        rounds  95 % interval\n"
            "mode 0, 1:1       12.00 GiB/s       5  " +
                none +
                "\n"
                "mode 1, 2:1       22.00 GiB/s       5  " +
                none +
                "\n"
                "mode 2, 4:1       32.00 GiB/s       5  " +
                none + "\n");
}

}  // namespace
}  // namespace probe
