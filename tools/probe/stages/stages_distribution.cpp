// probe report's stages over memprobe's latency samples: the binned
// distribution, and the raw samples' statistics with the stable threshold.
#include <cstdio>

#include "comparable_figures.h"
#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

constexpr std::int32_t kHopsPerSample = 16;

std::int32_t SampleCount(const ReportSettings& s) { return s.quick ? 20000 : 100000; }

// A DRAM latency to place the threshold at twice of: the ladder's last point
// when it ran, else a typical one.
double DramLatencyNs(const report::Report& r) {
  for (const report::Section& s : r.sections) {
    if (s.id == "latency" && !s.figures.empty()) return report::Summarise(s.figures.back().repetitions).median;
  }
  return 150;
}

double SamplingSeconds(const StageContext& ctx, double samples) {
  const double nodes = static_cast<double>(report::DramMiB(LastLevelBytes(ctx.report.machine))) * 16384;
  return nodes * 400e-9 + samples * kHopsPerSample * 200e-9;
}

}  // namespace

Stage DistributionStage() {
  return {
      "distribution",
      {"MeasureLatencyDistribution"},
      [](const StageContext& ctx) {
        return ctx.settings.repetitions * SamplingSeconds(ctx, SampleCount(ctx.settings));
      },
      [](StageContext& ctx) {
        const auto measure = ctx.exports.Guarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
        const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
        const double threshold = 2 * DramLatencyNs(ctx.report);
        char note[320];
        std::snprintf(note, sizeof note,
                      "MeasureLatencyDistribution: %d samples of %d dependent loads over %llu MiB (seed 1) on "
                      "logical processor %d, binned on a fixed grid of ten bins per decade from 1 ns to 10 us per "
                      "load; at least %d repetitions",
                      SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib), ctx.settings.cpu,
                      ctx.settings.repetitions);
        Section summary{"distribution", "Latency distribution", note, report::Chart::kNone, "", "", {}, {}, {}, "", {}};
        char thresholdText[32];
        std::snprintf(thresholdText, sizeof thresholdText, "%.6g", threshold);
        const report::Definition sampled =
            OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"hopsPerSample", std::to_string(kHopsPerSample)}});
        Figure mean{"distribution/meanNs", "mean", "ns", Better::kLower, 0, {}};
        Figure low{"distribution/minNs", "fastest sample", "ns", Better::kLower, 0, {}};
        Figure high{"distribution/maxNs", "slowest sample", "ns", Better::kNone, 0, {}};
        char aboveLabel[64];
        std::snprintf(aboveLabel, sizeof aboveLabel, "samples above %.0f ns", threshold);
        Figure above{"distribution/aboveThreshold", aboveLabel, "samples", Better::kLower, 0, {}};
        mean.defines = low.defines = high.defines = above.defines = sampled;
        above.defines.emplace_back("thresholdNs", thresholdText);
        low.threshold = high.threshold = report::kTailThreshold;
        const std::vector<double> edges = report::HistogramGridEdges();
        Section bins{.id = "distribution/histogram",
                     .title = "Latency histogram",
                     .note =
                         "samples per bin, ten bins per decade; the first bin also counts every sample below it "
                         "and the last every sample beyond it; the band spans the repetitions",
                     .chart = report::Chart::kLadder,
                     .xLabel = "ns per load (bin centre, log scale)",
                     .yLabel = "samples",
                     .marks = {{.x = edges[1], .label = "first bin: all < 1.25 ns"},
                               {.x = edges[report::kGridBins - 1], .label = "last bin: all >= 7943.25 ns"}},
                     .figures = report::HistogramGridFigures(sampled)};
        std::vector<std::int32_t> histogram(static_cast<std::size_t>(report::kFineBins.count));
        // The slowest sample and the rare bins do not settle; the mean and the count above the threshold drive
        // the repetitions.
        Repeat(ctx, {&mean, &above}, [&] {
          double lo = 0, hi = 0, avg = 0;
          std::int32_t count = 0;
          measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, report::kFineBins.fromNs,
                  report::kFineBins.toNs, report::kFineBins.count, histogram.data(), &lo, &hi, &avg, &count, threshold);
          mean.repetitions.push_back(avg);
          low.repetitions.push_back(lo);
          high.repetitions.push_back(hi);
          above.repetitions.push_back(count);
          report::AddHistogramRound(bins.figures, histogram);
          above.threshold = report::CountThreshold(report::Summarise(above.repetitions).median);
        });
        summary.figures = {mean, low, high, above};
        ctx.report.sections.push_back(summary);
        ctx.report.sections.push_back(bins);
      }};
}

Stage SampleStatisticsStage() {
  return {"samples",
          {"MeasureLatencyHistogram", "CalibrateStableThreshold"},
          [](const StageContext& ctx) {
            return ctx.settings.repetitions *
                   (SamplingSeconds(ctx, SampleCount(ctx.settings)) + SamplingSeconds(ctx, 400000));
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
            const auto calibrate = ctx.exports.Guarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
            const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
            const double threshold = 2 * DramLatencyNs(ctx.report);
            char note[320];
            std::snprintf(
                note, sizeof note,
                "MeasureLatencyHistogram: %d samples of %d dependent loads over %llu MiB (seed 1) on logical "
                "processor %d; CalibrateStableThreshold: the median of 400,000 such samples plus 5 ns; at least "
                "%d repetitions",
                SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib), ctx.settings.cpu,
                ctx.settings.repetitions);
            // The percentiles as bars; the extremes and the deviation, which would dwarf them, beneath.
            Section s{"samples", "Latency samples", note, report::Chart::kBars, "", "ns per load", {}, {}, {}, "", {}};
            Section tails{"samples/tails",
                          "Latency samples: extremes",
                          "the same samples' fastest and slowest and their standard deviation",
                          report::Chart::kNone,
                          "",
                          "",
                          {},
                          {},
                          {},
                          "",
                          {}};
            s.figures = {{"samples/medianNs", "median", "ns", Better::kLower, 0, {}},
                         {"samples/p95Ns", "95th percentile", "ns", Better::kLower, 0, {}},
                         {"samples/p99Ns", "99th percentile", "ns", Better::kLower, 0, {}},
                         {"samples/stableThresholdNs", "stable threshold", "ns", Better::kNone, 0, {}}};
            tails.figures = {{"samples/minNs", "fastest", "ns", Better::kLower, 0, {}},
                             {"samples/maxNs", "slowest", "ns", Better::kNone, 0, {}},
                             {"samples/stdDevNs", "standard deviation", "ns", Better::kNone, 0, {}}};
            const report::Definition sampled =
                OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"hopsPerSample", std::to_string(kHopsPerSample)}});
            for (Figure& f : s.figures) f.defines = sampled;
            for (Figure& f : tails.figures) {
              f.defines = sampled;
              f.threshold = report::kTailThreshold;
            }
            s.figures[2].threshold = report::kTailThreshold;  // the 99th percentile
            // The extremes and the deviation, which follow the slowest sample, do not drive the repetitions.
            Repeat(ctx, {&s.figures[0], &s.figures[1], &s.figures[2], &s.figures[3]}, [&] {
              double median = 0, p95 = 0, p99 = 0, low = 0, high = 0, deviation = 0;
              std::int32_t above = 0;
              measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, threshold, nullptr, &low,
                      &high, &deviation, &above, &median, &p95, &p99);
              const double stable = calibrate(mib, kHopsPerSample, ctx.settings.cpu, 1);
              const double parts[] = {median, p95, p99, stable}, extremes[] = {low, high, deviation};
              for (std::size_t k = 0; k < 4; ++k) s.figures[k].repetitions.push_back(parts[k]);
              for (std::size_t k = 0; k < 3; ++k) tails.figures[k].repetitions.push_back(extremes[k]);
            });
            ctx.report.sections.push_back(s);
            ctx.report.sections.push_back(tails);
          }};
}

}  // namespace probe
