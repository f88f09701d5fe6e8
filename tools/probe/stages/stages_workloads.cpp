// probe report's stages over memprobe's workload-shaped probes: scattered
// local access, a game frame under background copies, DRAM refresh, read /
// write turnaround, game-like bandwidth on every processor, and the
// memory-level parallelism curve.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

std::uint64_t DramOf(const StageContext& ctx) { return report::DramMiB(LastLevelBytes(ctx.report.machine)); }

double BuildSeconds(std::uint64_t mib) { return static_cast<double>(mib) * 16384 * 400e-9; }

std::string Note(const char* format, const StageContext& ctx, std::uint64_t mib) {
  char note[320];
  std::snprintf(note, sizeof note, format, static_cast<unsigned long long>(mib), ctx.settings.cpu,
                ctx.settings.repetitions);
  return note;
}

// Figures filled one repetition at a time, in the order given.
void Add(std::vector<Figure>& figures, const double* values) {
  for (std::size_t k = 0; k < figures.size(); ++k) figures[k].repetitions.push_back(values[k]);
}

// Every figure of `s` defined by `defines`; those whose ids end in one of
// `tails` judged against the tail threshold.
void Define(Section& s, const report::Definition& defines, std::initializer_list<const char*> tails = {}) {
  for (Figure& f : s.figures) {
    f.defines = defines;
    for (const char* t : tails) {
      if (f.id.size() >= std::strlen(t) && f.id.compare(f.id.size() - std::strlen(t), std::string::npos, t) == 0)
        f.threshold = report::kTailThreshold;
    }
  }
}

std::vector<Figure*> Pointers(Section& s, std::size_t count) {
  std::vector<Figure*> out;
  for (std::size_t k = 0; k < count && k < s.figures.size(); ++k) out.push_back(&s.figures[k]);
  return out;
}

}  // namespace

Stage ScatteredStage() {
  return {"scattered",
          {"MeasureLocalScatteredPattern"},
          [](const StageContext& ctx) { return ctx.settings.repetitions * (BuildSeconds(DramOf(ctx)) + 1.0); },
          [](StageContext& ctx) {
            const auto measure =
                ctx.exports.Guarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern");
            const std::uint64_t mib = DramOf(ctx);
            Section s{"scattered",
                      "Local and scattered cold loads",
                      Note("MeasureLocalScatteredPattern: extra ns per load over a first-level-cache chain, cold loads "
                           "within one 8 KiB window and across %llu MiB, logical processor %d, at least %d repetitions",
                           ctx, mib),
                      report::Chart::kBars,
                      "",
                      "extra ns per load",
                      {},
                      {},
                      {},
                      "",
                      {}};
            s.figures = {{"scattered/localMedianNs", "local, median", "ns", Better::kLower, 0, {}},
                         {"scattered/scatteredMedianNs", "scattered, median", "ns", Better::kLower, 0, {}},
                         {"scattered/localP99Ns", "local, 99th", "ns", Better::kLower, 0, {}},
                         {"scattered/scatteredP99Ns", "scattered, 99th", "ns", Better::kLower, 0, {}}};
            Define(s, OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"windowKiB", "8"}}), {"P99Ns"});
            Repeat(ctx, Pointers(s, 4), [&] {
              double v[4] = {};
              std::int32_t localSlow = 0, scatteredSlow = 0;
              measure(mib, 16, ctx.settings.quick ? 2000 : 10000, ctx.settings.cpu, 0, 1, 1000.0, &v[0], &v[1], &v[2],
                      &v[3], &localSlow, &scatteredSlow);
              Add(s.figures, v);
            });
            ctx.report.sections.push_back(s);
          }};
}

Stage StutterStage() {
  return {"stutter",
          {"MeasureGameSimStutter"},
          [](const StageContext& ctx) {
            return ctx.settings.repetitions * (BuildSeconds(64) + (ctx.settings.quick ? 1.0 : 3.0));
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
            const std::int32_t workers = static_cast<std::int32_t>(std::min<std::uint32_t>(
                3, ctx.report.machine.logicalProcessors > 1 ? ctx.report.machine.logicalProcessors - 1 : 0));
            const std::int32_t frames = ctx.settings.quick ? 2000 : 6000;
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureGameSimStutter: %d frames of 1,000 dependent loads over 64 MiB on logical processor "
                          "%d while %d workers copy at 50 %% intensity; at least %d repetitions",
                          frames, ctx.settings.cpu, workers, ctx.settings.repetitions);
            Section s{
                "stutter", "Game frame under background copies", note, report::Chart::kNone, "", "", {}, {}, {}, "",
                {}};
            s.figures = {{"stutter/medianNs", "median per access", "ns", Better::kLower, 0, {}},
                         {"stutter/p99Ns", "99th percentile per access", "ns", Better::kLower, 0, {}},
                         {"stutter/stutterPercent", "frames above 1.5 x the median", "%", Better::kLower, 0, {}}};
            Define(s,
                   OnCpu(ctx, {{"workers", std::to_string(workers)},
                               {"intensityPercent", "50"},
                               {"sizeMiB", "64"},
                               {"loadsPerFrame", "1000"}}),
                   {"p99Ns", "stutterPercent"});
            Repeat(ctx, Pointers(s, 3), [&] {
              double v[3] = {};
              measure(64, 1000, workers, 50, ctx.settings.cpu, frames, &v[0], &v[1], &v[2]);
              Add(s.figures, v);
            });
            ctx.report.sections.push_back(s);
          }};
}

Stage RefreshStage() {
  return {"refresh",
          {"MeasureDramRefreshImpact"},
          [](const StageContext& ctx) {
            return ctx.settings.repetitions * (BuildSeconds(DramOf(ctx)) + (ctx.settings.quick ? 0.2 : 1.0));
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
            const std::uint64_t mib = DramOf(ctx);
            Section s{"refresh",
                      "DRAM refresh impact",
                      Note("MeasureDramRefreshImpact: single dependent loads over %llu MiB with pauses between them, "
                           "logical processor %d, at least %d repetitions",
                           ctx, mib),
                      report::Chart::kNone,
                      "",
                      "",
                      {},
                      {},
                      {},
                      "",
                      {}};
            s.figures = {{"refresh/p999Ns", "99.9th percentile load", "ns", Better::kLower, 0, {}},
                         {"refresh/maxNs", "slowest load", "ns", Better::kNone, 0, {}}};
            Define(s, OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", "1"}}), {"p999Ns", "maxNs"});
            // The slowest load does not settle; the 99.9th percentile drives the repetitions.
            Repeat(ctx, Pointers(s, 1), [&] {
              double v[2] = {};
              measure(mib, ctx.settings.quick ? 200000 : 1000000, ctx.settings.cpu, 1, &v[0], &v[1]);
              Add(s.figures, v);
            });
            ctx.report.sections.push_back(s);
          }};
}

Stage TurnaroundStage() {
  return {"turnaround",
          {"MeasureRwTurnaround"},
          [](const StageContext& ctx) { return ctx.settings.repetitions * 3 * (ctx.settings.quick ? 0.5 : 1.5); },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
            const std::uint64_t mib = DramOf(ctx);
            const std::int32_t passes = ctx.settings.quick ? 2 : 8;
            Section s{"turnaround",
                      "Read/write turnaround",
                      Note("MeasureRwTurnaround: reads of one %llu MiB buffer interleaved with non-temporal writes to "
                           "another, logical processor %d, at least %d repetitions; GiB/s of reads plus writes",
                           ctx, mib),
                      report::Chart::kBars,
                      "",
                      "GiB/s",
                      {},
                      {},
                      {},
                      "",
                      {}};
            s.figures = {{"turnaround/1to1GiBps", "1 read : 1 write", "GiB/s", Better::kHigher, 0, {}},
                         {"turnaround/2to1GiBps", "2 reads : 1 write", "GiB/s", Better::kHigher, 0, {}},
                         {"turnaround/4to1GiBps", "4 reads : 1 write", "GiB/s", Better::kHigher, 0, {}}};
            Define(s, OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}}));
            Repeat(ctx, Pointers(s, 3), [&] {
              double v[3] = {};
              for (int mode = 0; mode < 3; ++mode) v[mode] = measure(mib, mode, passes, ctx.settings.cpu);
              Add(s.figures, v);
            });
            ctx.report.sections.push_back(s);
          }};
}

Stage GameBandwidthStage() {
  return {"gamebandwidth",
          {"GameLikeBandwidth"},
          [](const StageContext& ctx) { return ctx.settings.repetitions * (ctx.settings.quick ? 1.0 : 3.0); },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
            const std::uint64_t mib = DramOf(ctx);
            const auto last =
                static_cast<std::int32_t>(std::min<std::uint32_t>(ctx.report.machine.logicalProcessors, 64)) - 1;
            const std::int32_t passes = ctx.settings.quick ? 2 : 6;
            char note[320];
            std::snprintf(note, sizeof note,
                          "GameLikeBandwidth: logical processors 0 to %d share %llu MiB in 256-byte blocks, %d "
                          "passes, flushed before reading; at least %d repetitions; copy counts bytes read and written",
                          last, static_cast<unsigned long long>(mib), passes, ctx.settings.repetitions);
            Section s{"gamebandwidth",
                      "Game-like bandwidth, every processor",
                      note,
                      report::Chart::kBars,
                      "",
                      "GiB/s",
                      {},
                      {},
                      {},
                      "",
                      {}};
            s.figures = {{"gamebandwidth/readGiBps", "read", "GiB/s", Better::kHigher, 0, {}},
                         {"gamebandwidth/writeGiBps", "write", "GiB/s", Better::kHigher, 0, {}},
                         {"gamebandwidth/copyGiBps", "copy", "GiB/s", Better::kHigher, 0, {}}};
            Define(s, {{"processors", "0-" + std::to_string(last)}, {"sizeMiB", std::to_string(mib)}});
            Repeat(ctx, Pointers(s, 3), [&] {
              double v[3] = {};
              measure(mib, passes, 0, last, true, &v[0], &v[1], &v[2]);
              Add(s.figures, v);
            });
            ctx.report.sections.push_back(s);
          }};
}

namespace {

const std::int32_t kChainCounts[] = {1, 2, 4, 8, 12, 16, 24, 32};

// Twice the last-level cache (64 MiB when none is known): cold, yet quick to link.
std::uint64_t MlpMiB(const StageContext& ctx) {
  const std::uint64_t llc = LastLevelBytes(ctx.report.machine);
  return llc >= (1u << 20) ? 2 * ((llc + (1u << 20) - 1) >> 20) : 64;
}

}  // namespace

Stage MlpStage() {
  return {"mlp",
          {"MeasureMLP_Efficiency"},
          [](const StageContext& ctx) { return ctx.settings.repetitions * 8 * (BuildSeconds(MlpMiB(ctx)) + 0.2); },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
            const std::uint64_t mib = MlpMiB(ctx);
            const std::int32_t samples = ctx.settings.quick ? 1000 : 4000;
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureMLP_Efficiency: chains through %llu MiB flushed from the caches, advanced together "
                          "8 hops per sample, %d samples, logical processor %d, seed 1; efficiency = a lone chain's "
                          "time per hop over the time per hop of all together; at least %d repetitions",
                          static_cast<unsigned long long>(mib), samples, ctx.settings.cpu, ctx.settings.repetitions);
            Section s{"mlp",
                      "Memory-level parallelism",
                      note,
                      report::Chart::kCurve,
                      "chains walked together",
                      "efficiency (lone hop time / hop time)",
                      {},
                      {},
                      {},
                      "",
                      {}};
            for (std::int32_t c : kChainCounts) {
              s.figures.push_back({"mlp/efficiency" + std::to_string(c),
                                   std::to_string(c) + " chains",
                                   "x",
                                   Better::kHigher,
                                   static_cast<double>(c),
                                   {}});
            }
            for (std::size_t k = 0; k < std::size(kChainCounts); ++k) {
              s.figures[k].defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)},
                                                 {"chains", std::to_string(kChainCounts[k])},
                                                 {"hopsPerSample", "8"},
                                                 {"seed", "1"}});
            }
            Repeat(ctx, Pointers(s, std::size(kChainCounts)), [&] {
              for (std::size_t k = 0; k < std::size(kChainCounts); ++k) {
                double efficiency = 0;
                measure(mib, kChainCounts[k], 8, samples, ctx.settings.cpu, 1, false, nullptr, nullptr, nullptr,
                        nullptr, &efficiency, nullptr);
                s.figures[k].repetitions.push_back(efficiency);
              }
            });
            ctx.report.sections.push_back(s);
          }};
}

}  // namespace probe
