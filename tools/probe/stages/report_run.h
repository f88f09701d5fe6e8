#pragma once
// probe report: the machine, then one stage per measurement family, each
// adding its section to the report. A stage runs only when the DLLs have
// every export it needs; a stage that raises is recorded as failed and the
// run goes on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "busy_source.h"
#include "export_table.h"
#include "machine_info.h"
#include "report_model.h"

namespace probe {

// How much each stage measures; --quick takes fewer passes and samples and two
// repetitions instead of three, so that every figure still has a spread.
// Figures still noisy after those are taken again, up to maxRepetitions
// times, while the run's time budget lasts.
struct ReportSettings {
  bool quick = false;
  std::int32_t cpu = 0;  // the logical processor single-threaded stages pin to
  int repetitions = 3;   // at least
  int maxRepetitions = 8;
  double budgetSeconds = 0;  // the whole run; 0: no repetitions beyond the minimum
  std::uint64_t ladderLoadBudget = 0;
  std::int32_t c2cWarmup = 0, c2cSamples = 0;
};
ReportSettings SettingsFor(bool quick);

// Default --budget: 50 s with --quick, 300 s without.
double DefaultBudgetSeconds(bool quick);

// Seconds on a steady clock (SteadySeconds); tests script it.
using Clock = std::function<double()>;

struct StageContext {
  const ReportSettings& settings;
  const ExportTable& exports;
  report::Report& report;  // the machine is filled in before the first stage
  Clock clock = SteadySeconds;
  double deadline = 0;  // clock time by which the running stage's extra repetitions must end (set by RunStages)
};

// Takes repetitions with `once`, which adds one repetition to each of
// `figures`: settings.repetitions of them, then more while one of `figures`
// is noisy, fewer than settings.maxRepetitions were taken and another, as
// long as the last one took, still ends by ctx.deadline.
void Repeat(const StageContext& ctx, const std::vector<report::Figure*>& figures, const std::function<void()>& once);

// "cpu" and the processor as a definition pair, and others after it.
report::Definition OnCpu(const StageContext& ctx, report::Definition more = {});

struct Stage {
  std::string name;                                     // the section id and the progress line's name
  std::vector<std::string> needs;                       // export names
  std::function<double(const StageContext&)> estimate;  // seconds, roughly
  std::function<void(StageContext&)> run;               // adds its section(s) to the report
};

// Every stage, in the order they run.
std::vector<Stage> ReportStages();

// Every export that `stages` need, each once.
std::vector<std::string> ExportsOf(const std::vector<Stage>& stages);

// Called with stage k (from 0) when it begins (done = false) and when it has
// ended (done = true, with its seconds).
using StageListener = std::function<void(std::size_t k, bool done, double seconds)>;

// Runs `stages` in order on ctx; appends one StageRecord per stage: "ok",
// "skipped" (an export missing: "no export NAME") or "failed" (the error's
// text), with the seconds ctx.clock counts across it. Each stage may spend on
// extra repetitions its share of what is left of the budget, in proportion to
// its estimate among those of the stages left.
void RunStages(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener);

// The busy share of other work counts from this much of all processors' time.
constexpr double kBusyThresholdPercent = 10;

// Reads the busy source, waits `waitSeconds`, reads it again, runs the stages
// and reads it at the end; the report's busy reading from the three.
void RunMeasured(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener,
                 const BusySource& busy, double waitSeconds);

// The stages, in the order ReportStages lists them.
Stage CalibrationStage();
Stage CacheStage();
Stage LatencyStage();
Stage CoreToCoreStage();
Stage CrossPairStage();  // after the matrix, whose nearest and farthest pair it takes
Stage BandwidthStage();
Stage BankThrashStage();
Stage MlpStage();
Stage SampleStatisticsStage();
Stage DistributionStage();
Stage ScatteredStage();
Stage StutterStage();
Stage RefreshStage();
Stage TurnaroundStage();
Stage GameBandwidthStage();
Stage CpuSetStage();
Stage ThreadStage();
Stage UsageStage();

}  // namespace probe
