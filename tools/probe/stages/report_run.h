#pragma once
// probe report: the machine, then one stage per measurement family, each
// adding its section to the report. A stage runs only when the DLLs have
// every export it needs; a stage that raises is recorded as failed and the
// run goes on.
//
// The run takes its repetitions in rounds: each stage is set up once, then
// round 1 of every measuring stage, round 2 of every one, and so on, each
// round in an order shuffled from the run's seed, so that a figure's
// repetitions span the whole run and its spread takes in the machine's drift.
// The rounds a figure still needs to settle come after, while the budget
// lasts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "busy_source.h"
#include "export_table.h"
#include "machine_info.h"
#include "process_limits.h"
#include "report_model.h"

namespace probe {

// How much each stage measures. Every measured figure gets `rounds` rounds;
// figures still noisy after those get more, up to maxRounds, while the run's
// time budget lasts. --quick takes shorter rounds and fewer figures, never
// fewer than five rounds: a two-sided rank test between two reports needs
// five a side to reach p < 0.01.
struct ReportSettings {
  bool quick = false;
  std::int32_t cpu = 0;  // the logical processor single-threaded stages pin to
  int rounds = 7;
  int maxRounds = 12;
  double budgetSeconds = 0;  // the whole run; 0: no rounds beyond the minimum
  std::uint32_t seed = 1;    // the order of the stages in each round
  std::uint64_t ladderLoadBudget = 0;
  std::int32_t c2cWarmup = 0, c2cSamples = 0;
  // What the process may use: the stages that spread threads over processors
  // (game-like bandwidth, the frame's workers) keep to its affinity.
  ProcessLimits limits;
};
ReportSettings SettingsFor(bool quick);

// Default --budget: 24 s with --quick, 170 s without: the quick run, with
// the busy reading before it and Wine's start, within half a minute.
double DefaultBudgetSeconds(bool quick);

// Seconds on a steady clock (SteadySeconds); tests script it.
using Clock = std::function<double()>;

struct StageRounds;

struct StageContext {
  const ReportSettings& settings;
  const ExportTable& exports;
  report::Report& report;  // the machine is filled in before the first stage
  Clock clock = SteadySeconds;
  const std::vector<StageRounds>* running = nullptr;  // the stages set up so far (set by RunStages)
};

// The DRAM working set of this machine's stages in MiB (report::DramMiB of
// its last-level cache).
std::uint64_t DramMiBOf(const StageContext& ctx);

// The section `id` as far as the run has measured it (the report's sections
// are written once the rounds end); null when no stage made it.
const report::Section* SectionSoFar(const StageContext& ctx, const std::string& id);

// "cpu" and the processor as a definition pair, and others after it.
report::Definition OnCpu(const StageContext& ctx, report::Definition more = {});

// What a stage's setup hands the run: the sections it fills, the figures
// whose spread asks for more rounds, and its round, which adds one repetition
// to each of its figures. A stage measured once does all in its setup and
// has no round. `finish` (optional) runs after the last round.
struct StageRounds {
  std::vector<report::Section> sections;
  std::vector<std::string> settle;  // ids of figures whose spread decides the rounds after the minimum
  std::function<void(StageRounds&)> round;
  std::function<void(StageRounds&)> finish;
};

// The figure `id` of `r`'s sections, or null.
report::Figure* FigureIn(StageRounds& r, const std::string& id);

struct Stage {
  std::string name;                                     // the section id and the progress line's name
  std::vector<std::string> needs;                       // export names
  std::vector<std::string> after;                       // stages whose first round this one's first round reads
  bool once = false;                                    // measured in its setup, no rounds
  std::function<double(const StageContext&)> estimate;  // seconds of one round (of the setup when once), roughly
  std::function<StageRounds(StageContext&)> setup;
};

// Every stage, in the order their sections appear; --quick leaves out those
// whose rounds do not fit in its time (bank thrash, DRAM refresh, read/write
// turnaround, and the samples with the stable threshold, whose kind of
// figure the distribution also gives).
std::vector<Stage> ReportStages(bool quick = false);

// Every export that `stages` need, each once.
std::vector<std::string> ExportsOf(const std::vector<Stage>& stages);

// One step of the run as it begins (done = false: `expected` is its own
// estimate and `left` the run's estimate from its start, itself included)
// and as it ends (done = true, with its seconds).
struct Step {
  std::string name;
  int round = 0;   // from 1; 0 for a stage measured once
  int rounds = 0;  // the minimum
  bool done = false;
  double seconds = 0;
  double expected = 0, left = 0;
};
using StageListener = std::function<void(const Step&)>;

// Runs `stages` on ctx: every setup in list order (those measured once as
// steps of their own), then settings.rounds rounds of the others in shuffled
// order (RoundOrder, the seed's engine; in round 1 a stage moved after those
// it reads), then extra rounds of the stages with a figure to settle while
// the budget lasts. Appends the sections in list order and one StageRecord
// per stage: "ok", "skipped" ("no export NAME") or "failed" (the error's
// text; its section is left out and it takes no more rounds), with the
// seconds ctx.clock counts across its setup and rounds.
void RunStages(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener);

// The busy share of other work counts from this much of all processors' time.
constexpr double kBusyThresholdPercent = 10;

// What every memprobe call costs before it measures: pinning its thread and
// the 50 ms warm-up. The stages' estimates count it once per call.
constexpr double kCallSeconds = 0.05;

// Reads the busy source, waits `waitSeconds`, reads it again, runs the stages
// and reads it at the end; the report's busy reading from the three.
void RunMeasured(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener,
                 const BusySource& busy, double waitSeconds);

// The stages, in the order ReportStages lists them.
Stage CalibrationStage();
Stage CacheStage();
Stage LatencyStage();
Stage CoreToCoreStage();
Stage CrossPairStage();  // its pairs from the matrix's first round
Stage BandwidthStage();
Stage BankThrashStage();
Stage MlpStage();
Stage SampleStatisticsStage();  // its threshold from the ladder's first round
Stage DistributionStage();      // likewise
Stage ScatteredStage();
Stage StutterStage();
Stage RefreshStage();
Stage TurnaroundStage();
Stage GameBandwidthStage();
Stage CpuSetStage();
Stage ThreadStage();
Stage UsageStage();

}  // namespace probe
