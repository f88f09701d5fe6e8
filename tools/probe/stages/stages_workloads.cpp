// probe report's stages over memprobe's workload-shaped probes: scattered
// local access, a game frame under background copies, DRAM refresh, read /
// write turnaround, game-like bandwidth on every processor, and the
// memory-level parallelism curve.
#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

// Seconds to build a random chain through `mib` MiB and walk it once, roughly.
double BuildSeconds(std::uint64_t mib) { return static_cast<double>(mib) * 16384 * 300e-9; }

// The format must contain one %llu for the size and then one %d for the processor, in that order,
// since the arguments are fixed here. Text beyond 319 characters is cut off.
std::string Note(const char* format, const StageContext& ctx, std::uint64_t mib) {
  char note[320];
  std::snprintf(note, sizeof note, format, static_cast<unsigned long long>(mib), ctx.settings.cpu);
  return note;
}

// One figure of a workload section.
struct Row {
  // The strings are not owned. The rows below use literals, and OneSection copies the text into
  // the figures.
  const char* id;
  const char* label;
  const char* unit;
  Better better;
  bool tail = false;  // judged against the tail threshold
};

// A stage's one section with a figure per row, each defined by `defines`;
// the first `settling` rows decide the rounds after the minimum, and each
// round adds measure()'s values to the figures in row order.
StageRounds OneSection(Section s, std::initializer_list<Row> rows, const report::Definition& defines,
                       std::size_t settling, std::function<std::vector<double>()> measure) {
  // The stages built on this differ just in their rows and their measuring function. That function
  // runs once per round and returns its values in row order; nothing but the position links a
  // value to its figure.
  StageRounds r;
  for (const Row& row : rows) {
    s.figures.push_back({.id = row.id,
                         .label = row.label,
                         .unit = row.unit,
                         .better = row.better,
                         .defines = defines,
                         .threshold = row.tail ? report::kTailThreshold : report::kCentralThreshold});
    // The size of the settle list serves as the counter. With settling = 1, as in the refresh
    // stage, the first row is listed and the rest are still measured and reported, so the rows
    // that should decide must come first.
    if (r.settle.size() < settling) r.settle.push_back(row.id);
  }
  // The section is copied here, after the figures are complete; the callback then works on the
  // copy inside self.
  r.sections = {s};
  // The name is bound anew inside the capture, so the callback owns the measuring function after
  // OneSection has returned.
  r.round = [measure = std::move(measure)](StageRounds& self) {
    const std::vector<double> values = measure();
    std::vector<Figure>& figures = self.sections[0].figures;
    // The loop ends at the shorter of the two lists: a surplus value is dropped, and a figure
    // without a value gets no repetition this round.
    for (std::size_t k = 0; k < figures.size() && k < values.size(); ++k) figures[k].repetitions.push_back(values[k]);
  };
  return r;
}

// This and the four functions below are each read by a stage's estimate or note as well as by its
// measuring call, so a changed count needs an edit in one place.
std::int32_t ScatteredSamples(const ReportSettings& s) { return s.quick ? 2000 : 5000; }
std::int32_t StutterFrames(const ReportSettings& s) { return s.quick ? 1000 : 3000; }
std::int32_t RefreshSamples(const ReportSettings& s) { return s.quick ? 100000 : 300000; }
std::int32_t TurnaroundPasses(const ReportSettings& s) { return s.quick ? 1 : 2; }
std::int32_t GamePasses(const ReportSettings& s) { return s.quick ? 1 : 2; }

}  // namespace

// All four rows take part in settling, the two tail figures included, though those are marked for
// the wider-purpose tail threshold instead of the central one.
Stage ScatteredStage() {
  return {.name = "scattered",
          .needs = {"MeasureLocalScatteredPattern"},
          .estimate = [](const StageContext& ctx) { return BuildSeconds(DramMiBOf(ctx)) / 3 + 0.1; },
          .setup =
              [](StageContext& ctx) {
                // The size is worked out once and captured by value, so the note, the definitions
                // and the rounds speak of the same buffer.
                const std::uint64_t mib = DramMiBOf(ctx);
                Section s{
                    .id = "scattered",
                    .title = "Local and scattered cold loads",
                    .note = Note("MeasureLocalScatteredPattern: extra ns per load over a first-level-cache chain, "
                                 "cold loads within one 8 KiB window and across %llu MiB, logical processor %d",
                                 ctx, mib),
                    .chart = report::Chart::kBars,
                    .yLabel = "extra ns per load"};
                return OneSection(s,
                                  {{"scattered/localMedianNs", "local, median", "ns", Better::kLower},
                                   {"scattered/scatteredMedianNs", "scattered, median", "ns", Better::kLower},
                                   {"scattered/localP99Ns", "local, 99th", "ns", Better::kLower, true},
                                   {"scattered/scatteredP99Ns", "scattered, 99th", "ns", Better::kLower, true}},
                                  OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"windowKiB", "8"}}), 4,
                                  [&ctx, mib,
                                   measure = ctx.exports.Guarded<decltype(MeasureLocalScatteredPattern)>(
                                       "MeasureLocalScatteredPattern")] {
                                    // The slots follow the rows above: both medians first, local
                                    // before scattered, then both 99th percentiles in the same
                                    // order.
                                    std::vector<double> v(4);
                                    // The call needs somewhere to put these two counts, but they
                                    // are not passed on to the report.
                                    std::int32_t localSlow = 0, scatteredSlow = 0;
                                    measure(mib, 16, ScatteredSamples(ctx.settings), ctx.settings.cpu, 0, 1, 1000.0,
                                            &v[0], &v[1], &v[2], &v[3], &localSlow, &scatteredSlow);
                                    return v;
                                  });
              }};
}

// The frames dominate the estimate in a full run: 3,000 x 1,000 loads x 250 ns is 0.75 s, against
// about 0.31 s for building 64 MiB. A quick run with 1,000 frames needs 0.25 s for them.
Stage StutterStage() {
  return {
      .name = "stutter",
      .needs = {"MeasureGameSimStutter"},
      .estimate =
          [](const StageContext& ctx) {
            // The call's warm-up, filling the buffers and starting the workers, then the frames.
            return kCallSeconds + BuildSeconds(64) + StutterFrames(ctx.settings) * 1000 * 250e-9;
          },
      .setup =
          [](StageContext& ctx) {
            // Three is the upper limit; a machine with fewer other processors gets fewer workers.
            // The number goes into the note and the definitions because results with different
            // loads are not comparable.
            const std::int32_t workers = std::min(3, OtherProcessors(ctx.settings.limits));
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureGameSimStutter: %d frames of 1,000 dependent loads over 64 MiB on logical processor "
                          "%d per round while %d workers copy at 50 %% intensity",
                          StutterFrames(ctx.settings), ctx.settings.cpu, workers);
            // All three figures decide the rounds. The workers, intensity, size and loads per
            // frame are part of each figure's definition.
            return OneSection(
                Section{.id = "stutter", .title = "Game frame under background copies", .note = note},
                {{"stutter/medianNs", "median per access", "ns", Better::kLower},
                 {"stutter/p99Ns", "99th percentile per access", "ns", Better::kLower, true},
                 {"stutter/stutterPercent", "frames above 1.5 x the median", "%", Better::kLower, true}},
                OnCpu(ctx, {{"workers", std::to_string(workers)},
                            {"intensityPercent", "50"},
                            {"sizeMiB", "64"},
                            {"loadsPerFrame", "1000"}}),
                3,
                [&ctx, workers,
                 measure = ctx.exports.Guarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter")] {
                  std::vector<double> v(3);
                  // The literals 64, 1000 and 50 appear again as text in the definitions and the
                  // note, and must be changed there too. The outputs land in row order: median,
                  // 99th percentile, share of slow frames.
                  measure(64, 1000, workers, 50, ctx.settings.cpu, StutterFrames(ctx.settings), &v[0], &v[1], &v[2]);
                  return v;
                });
          }};
}

Stage RefreshStage() {
  return {.name = "refresh",
          .needs = {"MeasureDramRefreshImpact"},
          .estimate =
              [](const StageContext& ctx) {
                return BuildSeconds(DramMiBOf(ctx)) / 2 + RefreshSamples(ctx.settings) * 0.5e-6;
              },
          .setup =
              [](StageContext& ctx) {
                // The estimate calls the same function, so it is based on the buffer that is
                // really used.
                const std::uint64_t mib = DramMiBOf(ctx);
                // The slowest load does not settle; the 99.9th percentile decides the rounds.
                return OneSection(
                    Section{.id = "refresh",
                            .title = "DRAM refresh impact",
                            .note = Note("MeasureDramRefreshImpact: single dependent loads over %llu MiB with pauses "
                                         "between them, logical processor %d",
                                         ctx, mib)},
                    {{"refresh/p999Ns", "99.9th percentile load", "ns", Better::kLower, true},
                     {"refresh/maxNs", "slowest load", "ns", Better::kNone, true}},
                    OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", "1"}}), 1,
                    [&ctx, mib,
                     measure = ctx.exports.Guarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact")] {
                      std::vector<double> v(2);
                      // The fourth argument is the seed given as "1" in the definitions. The
                      // percentile goes into the first slot, the one row that settles, and the
                      // maximum into the second.
                      measure(mib, RefreshSamples(ctx.settings), ctx.settings.cpu, 1, &v[0], &v[1]);
                      return v;
                    });
              }};
}

// One round makes three calls, one per mix of reads and writes, and the three rates become three
// bars.
Stage TurnaroundStage() {
  return {
      .name = "turnaround",
      .needs = {"MeasureRwTurnaround"},
      .estimate =
          [](const StageContext& ctx) {
            // Three modes, each allocating and filling two buffers and then its passes at about 10 GiB/s.
            const double bytes = static_cast<double>(DramMiBOf(ctx)) * 1048576;
            // For a buffer of 1 GiB and two passes, each mode takes about 1.79 s to fill both
            // buffers and 0.43 s for the passes, so a round comes to about 6.7 s. Filling
            // dominates, and a quick run with one pass saves little.
            return 3 * (2 * bytes / 1.2e9 + TurnaroundPasses(ctx.settings) * 2 * bytes / 10e9);
          },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = DramMiBOf(ctx);
            return OneSection(
                Section{.id = "turnaround",
                        .title = "Read/write turnaround",
                        .note = Note("MeasureRwTurnaround: reads of one %llu MiB buffer interleaved with non-temporal "
                                     "writes to another, logical processor %d; GiB/s of reads plus writes",
                                     ctx, mib),
                        .chart = report::Chart::kBars,
                        .yLabel = "GiB/s"},
                {{"turnaround/1to1GiBps", "1 read : 1 write", "GiB/s", Better::kHigher},
                 {"turnaround/2to1GiBps", "2 reads : 1 write", "GiB/s", Better::kHigher},
                 {"turnaround/4to1GiBps", "4 reads : 1 write", "GiB/s", Better::kHigher}},
                OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}}), 3,
                [&ctx, mib, measure = ctx.exports.Guarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround")] {
                  std::vector<double> v(3);
                  // The mode number is also the row index: 0, 1 and 2 stand for one, two and four
                  // reads per write. Reordering the rows without the modes would put rates under
                  // the wrong labels.
                  for (int mode = 0; mode < 3; ++mode)
                    v[static_cast<std::size_t>(mode)] =
                        measure(mib, mode, TurnaroundPasses(ctx.settings), ctx.settings.cpu);
                  return v;
                });
          }};
}

// This stage runs on a range of processors, not on the one chosen for the report, so its
// definitions are written out by hand instead of going through OnCpu.
Stage GameBandwidthStage() {
  return {.name = "gamebandwidth",
          .needs = {"GameLikeBandwidth"},
          .estimate =
              [](const StageContext& ctx) {
                // Starting the workers, allocating and filling the buffer, the flush, then the passes.
                const double bytes = static_cast<double>(DramMiBOf(ctx)) * 1048576;
                // With 1 GiB and two passes this is 0.1 + 3.2 + 0.64, about 4 s. Most of it is
                // preparing the buffer, which does not depend on the number of passes.
                return 0.1 + bytes * 3e-9 + GamePasses(ctx.settings) * 3 * bytes / 10e9;
              },
          .setup =
              [](StageContext& ctx) {
                const std::uint64_t mib = DramMiBOf(ctx);
                // The range runs from 0 to this number inclusive. It appears in the note, in the
                // "processors" definition and in the call, all from this one variable.
                const std::int32_t last = DefaultProcessor(ctx.settings.limits);
                char note[320];
                std::snprintf(note, sizeof note,
                              "GameLikeBandwidth: logical processors 0 to %d share %llu MiB in 256-byte blocks, %d "
                              "passes per round, flushed before reading; copy counts bytes read and written",
                              last, static_cast<unsigned long long>(mib), GamePasses(ctx.settings));
                return OneSection(
                    Section{.id = "gamebandwidth",
                            .title = "Game-like bandwidth, every processor",
                            .note = note,
                            .chart = report::Chart::kBars,
                            .yLabel = "GiB/s"},
                    {{"gamebandwidth/readGiBps", "read", "GiB/s", Better::kHigher},
                     {"gamebandwidth/writeGiBps", "write", "GiB/s", Better::kHigher},
                     {"gamebandwidth/copyGiBps", "copy", "GiB/s", Better::kHigher}},
                    {{"processors", "0-" + std::to_string(last)}, {"sizeMiB", std::to_string(mib)}}, 3,
                    [&ctx, mib, last, measure = ctx.exports.Guarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth")] {
                      std::vector<double> v(3);
                      // The three outputs are read, write and copy, in the order of the rows
                      // above.
                      measure(mib, GamePasses(ctx.settings), 0, last, true, &v[0], &v[1], &v[2]);
                      return v;
                    });
              }};
}

namespace {

// The counts rise, and since figures are created in this order, the points of the curve do too.
const std::vector<std::int32_t> kChainCounts = {1, 2, 4, 8, 12, 16, 24, 32};

// The chain counts a round measures: --quick takes every other power of two
// (each count is a call that links the whole buffer).
std::vector<std::int32_t> ChainCounts(const ReportSettings& s) {
  // The quick list keeps 1 and 32, so the curve spans the same range as in a full run. Its members
  // all occur in the full list as well, which gives the shared points the same figure ids in both.
  if (!s.quick) return kChainCounts;
  return {1, 4, 16, 32};
}

// Twice the last-level cache (64 MiB when none is known): cold, yet quick to link.
std::uint64_t MlpMiB(const StageContext& ctx) {
  // The size is rounded up to whole MiB before doubling: 2.5 MiB becomes 3 and gives 6, while an
  // even 32 MiB gives 64. A last level below 1 MiB counts as unknown.
  const std::uint64_t llc = LastLevelBytes(ctx.report.machine);
  return llc >= (1u << 20) ? 2 * ((llc + (1u << 20) - 1) >> 20) : 64;
}

std::int32_t MlpSamples(const ReportSettings& s) { return s.quick ? 1000 : 2000; }

}  // namespace

// At 64 MiB, linking takes about 79 ms per chain count and 2,000 samples about 5 ms. Eight counts
// thus need about 0.67 s plus eight times the fixed call cost, which is why fewer counts shorten a
// run more than fewer samples.
Stage MlpStage() {
  return {.name = "mlp",
          .needs = {"MeasureMLP_Efficiency"},
          .estimate =
              [](const StageContext& ctx) {
                // Per chain count: the call's warm-up, building the chains through the buffer, the flush, then
                // the samples.
                return static_cast<double>(ChainCounts(ctx.settings).size()) *
                       (kCallSeconds + static_cast<double>(MlpMiB(ctx)) * 16384 * 75e-9 +
                        MlpSamples(ctx.settings) * 8 * 2 * 150e-9);
              },
          .setup =
              [](StageContext& ctx) {
                const std::uint64_t mib = MlpMiB(ctx);
                char note[320];
                std::snprintf(
                    note, sizeof note,
                    "MeasureMLP_Efficiency: chains through %llu MiB flushed from the caches, advanced together "
                    "8 hops per sample, %d samples per round, logical processor %d, seed 1; efficiency = a lone "
                    "chain's time per hop over the time per hop of all together",
                    static_cast<unsigned long long>(mib), MlpSamples(ctx.settings), ctx.settings.cpu);
                Section s{.id = "mlp",
                          .title = "Memory-level parallelism",
                          .note = note,
                          .chart = report::Chart::kCurve,
                          .xLabel = "chains walked together",
                          .yLabel = "efficiency (lone hop time / hop time)"};
                StageRounds r;
                // The list is fetched once and later copied into the round callback, so figure k
                // and counts[k] always refer to the same number of chains.
                const std::vector<std::int32_t> counts = ChainCounts(ctx.settings);
                for (std::int32_t c : counts) {
                  // The chain count serves three times: in the id, as the x position on the curve,
                  // and as a definition.
                  s.figures.push_back({.id = "mlp/efficiency" + std::to_string(c),
                                       .label = std::to_string(c) + " chains",
                                       .unit = "x",
                                       .better = Better::kHigher,
                                       .x = static_cast<double>(c),
                                       .defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)},
                                                              {"chains", std::to_string(c)},
                                                              {"hopsPerSample", "8"},
                                                              {"seed", "1"}})});
                  // Each point of the curve takes part in settling. The id is read back from the
                  // figure just added, so the two cannot differ.
                  r.settle.push_back(s.figures.back().id);
                }
                r.sections = {s};
                r.round = [&ctx, mib, counts,
                           measure = ctx.exports.Guarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency")](
                              StageRounds& self) {
                  for (std::size_t k = 0; k < counts.size(); ++k) {
                    // Reset for each call, so a call that wrote nothing would show as 0 and not
                    // repeat the previous point's efficiency.
                    double efficiency = 0;
                    // The null pointers stand for outputs that are not wanted; efficiency alone is
                    // collected. The literals 8 and 1 are the hops per sample and the seed named
                    // in the definitions, and have to stay equal to them.
                    measure(mib, counts[k], 8, MlpSamples(ctx.settings), ctx.settings.cpu, 1, false, nullptr, nullptr,
                            nullptr, nullptr, &efficiency, nullptr);
                    self.sections[0].figures[k].repetitions.push_back(efficiency);
                  }
                };
                return r;
              }};
}

}  // namespace probe
