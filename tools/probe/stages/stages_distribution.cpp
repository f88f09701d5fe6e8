// probe report's stages over memprobe's latency samples: the binned
// distribution, and the raw samples' statistics with the stable threshold.
#include <cstdio>

#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

constexpr std::int32_t kHopsPerSample = 16;
constexpr std::int32_t kBins = 40;

std::int32_t SampleCount(const ReportSettings& s) { return s.quick ? 20000 : 100000; }

// The median of a figure the report already has, or `otherwise`.
double MedianOf(const report::Report& r, const std::string& id, double otherwise) {
  for (const report::Figure* f : report::AllFigures(r)) {
    if (f->id == id) return report::Summarise(f->repetitions).median;
  }
  return otherwise;
}

// A DRAM latency to place the threshold at twice of: the ladder's last point
// when it ran, else a typical one.
double DramLatencyNs(const report::Report& r) {
  for (const report::Section& s : r.sections) {
    if (s.id == "latency" && !s.figures.empty()) return report::Summarise(s.figures.back().repetitions).median;
  }
  return 150;
}

// The histogram's range: half the samples stage's median to one and a half
// times its 99th percentile, so that the bins are narrow where the samples
// are; without that stage, 0 to four times the DRAM latency.
std::pair<double, double> HistogramRange(const report::Report& r) {
  const double median = MedianOf(r, "samples/medianNs", 0), p99 = MedianOf(r, "samples/p99Ns", 0);
  if (median > 0 && p99 > median) return {0.5 * median, 1.5 * p99};
  return {0, 4 * DramLatencyNs(r)};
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
        const auto [bottom, top] = HistogramRange(ctx.report);
        const double threshold = 2 * DramLatencyNs(ctx.report);
        const double width = (top - bottom) / kBins;
        char note[320];
        std::snprintf(note, sizeof note,
                      "MeasureLatencyDistribution: %d samples of %d dependent loads over %llu MiB (seed 1) on "
                      "logical processor %d, binned from %.0f to %.0f ns per load; at least %d repetitions",
                      SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib), ctx.settings.cpu,
                      bottom, top, ctx.settings.repetitions);
        Section summary{"distribution", "Latency distribution", note, report::Chart::kNone, "", "", {}, {}, {}, "", {}};
        char thresholdText[32], from0[32], toLast[32];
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
        std::snprintf(from0, sizeof from0, "%.0f", bottom + width);
        std::snprintf(toLast, sizeof toLast, "%.0f", top - width);
        Section bins{"distribution/histogram",
                     "Latency histogram",
                     std::string("samples per bin; the first bin also counts every sample below it (all under ") +
                         from0 + " ns) and the last every sample beyond it (all from " + toLast +
                         " ns up); the band spans the repetitions",
                     report::Chart::kCurve,
                     "ns per load (bin centre)",
                     "samples",
                     {{bottom + width, std::string("first bin: all < ") + from0 + " ns"},
                      {top - width, std::string("last bin: all >= ") + toLast + " ns"}},
                     {},
                     {},
                     "",
                     {}};
        for (int b = 0; b < kBins; ++b) {
          char label[64], edge[2][32];
          const double from = bottom + b * width;
          std::snprintf(edge[0], sizeof edge[0], "%.6g", from);
          std::snprintf(edge[1], sizeof edge[1], "%.6g", from + width);
          if (b == 0) {
            std::snprintf(label, sizeof label, "under %.0f ns (open)", from + width);
          } else if (b == kBins - 1) {
            std::snprintf(label, sizeof label, "%.0f ns and over (open)", from);
          } else {
            std::snprintf(label, sizeof label, "%.0f-%.0f ns", from, from + width);
          }
          Figure bin{"distribution/bin" + std::to_string(b), label, "samples", Better::kNone, from + width / 2, {}};
          bin.defines = sampled;
          bin.defines.emplace_back("fromNs", b == 0 ? "-inf" : edge[0]);
          bin.defines.emplace_back("toNs", b == kBins - 1 ? "inf" : edge[1]);
          if (b == 0) bin.openEnded = "below";
          if (b == kBins - 1) bin.openEnded = "above";
          bins.figures.push_back(bin);
        }
        std::vector<std::int32_t> histogram(kBins);
        // The slowest sample and the rare bins do not settle; the mean and the count above the threshold drive
        // the repetitions.
        Repeat(ctx, {&mean, &above}, [&] {
          double lo = 0, hi = 0, avg = 0;
          std::int32_t count = 0;
          measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, bottom, top, kBins,
                  histogram.data(), &lo, &hi, &avg, &count, threshold);
          mean.repetitions.push_back(avg);
          low.repetitions.push_back(lo);
          high.repetitions.push_back(hi);
          above.repetitions.push_back(count);
          for (int b = 0; b < kBins; ++b)
            bins.figures[static_cast<std::size_t>(b)].repetitions.push_back(histogram[static_cast<std::size_t>(b)]);
          for (Figure& bin : bins.figures)
            bin.threshold = report::CountThreshold(report::Summarise(bin.repetitions).median);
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
