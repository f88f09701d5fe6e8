// probe report's stages over memprobe's latency samples: the binned
// distribution, and the raw samples' statistics with the stable threshold.
#include <cstdio>
#include <memory>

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

std::int32_t SampleCount(const ReportSettings& s) { return s.quick ? 20000 : 50000; }

// The median so far of a figure the run has measured, or `otherwise`.
double MedianSoFar(const StageContext& ctx, const std::string& section, const std::string& id, double otherwise) {
  if (const Section* s = SectionSoFar(ctx, section)) {
    for (const Figure& f : s->figures) {
      if (f.id == id && !f.repetitions.empty()) return report::Summarise(f.repetitions).median;
    }
  }
  return otherwise;
}

// A DRAM latency to place the threshold at twice of: the ladder's last point
// as its first round measured it, else a typical one.
double DramLatencyNs(const StageContext& ctx) {
  const Section* s = SectionSoFar(ctx, "latency");
  if (s != nullptr && !s->figures.empty() && !s->figures.back().repetitions.empty())
    return s->figures.back().repetitions.front();
  return 150;
}

// The histogram's range: half the samples stage's median to one and a half
// times its 99th percentile, so that the bins are narrow where the samples
// are; without that stage, 0 to four times the DRAM latency.
std::pair<double, double> HistogramRange(const StageContext& ctx) {
  const double median = MedianSoFar(ctx, "samples", "samples/medianNs", 0),
               p99 = MedianSoFar(ctx, "samples", "samples/p99Ns", 0);
  if (median > 0 && p99 > median) return {0.5 * median, 1.5 * p99};
  return {0, 4 * DramLatencyNs(ctx)};
}

double SamplingSeconds(const StageContext& ctx, double samples) {
  const double nodes = static_cast<double>(report::DramMiB(LastLevelBytes(ctx.report.machine))) * 16384;
  return nodes * 150e-9 + samples * kHopsPerSample * 150e-9;
}

// The bins from `bottom` to `top`: the first and the last open-ended.
Section HistogramSection(double bottom, double top, const report::Definition& sampled) {
  const double width = (top - bottom) / kBins;
  char from0[32], toLast[32];
  std::snprintf(from0, sizeof from0, "%.0f", bottom + width);
  std::snprintf(toLast, sizeof toLast, "%.0f", top - width);
  Section bins{.id = "distribution/histogram",
               .title = "Latency histogram",
               .note = std::string("samples per bin; the first bin also counts every sample below it (all under ") +
                       from0 + " ns) and the last every sample beyond it (all from " + toLast +
                       " ns up); the band spans the rounds",
               .chart = report::Chart::kCurve,
               .xLabel = "ns per load (bin centre)",
               .yLabel = "samples",
               .marks = {{bottom + width, std::string("first bin: all < ") + from0 + " ns"},
                         {top - width, std::string("last bin: all >= ") + toLast + " ns"}}};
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
    Figure bin{.id = "distribution/bin" + std::to_string(b),
               .label = label,
               .unit = "samples",
               .x = from + width / 2,
               .defines = sampled};
    bin.defines.emplace_back("fromNs", b == 0 ? "-inf" : edge[0]);
    bin.defines.emplace_back("toNs", b == kBins - 1 ? "inf" : edge[1]);
    if (b == 0) bin.openEnded = "below";
    if (b == kBins - 1) bin.openEnded = "above";
    bins.figures.push_back(bin);
  }
  return bins;
}

std::string ThresholdText(double threshold) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", threshold);
  return text;
}

}  // namespace

Stage DistributionStage() {
  return {
      .name = "distribution",
      .needs = {"MeasureLatencyDistribution"},
      .after = {"latency", "samples"},
      .estimate = [](const StageContext& ctx) { return SamplingSeconds(ctx, SampleCount(ctx.settings)); },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureLatencyDistribution: %d samples of %d dependent loads over %llu MiB (seed 1) on "
                          "logical processor %d per round, binned over the range the samples' first round found",
                          SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib),
                          ctx.settings.cpu);
            const report::Definition sampled =
                OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"hopsPerSample", std::to_string(kHopsPerSample)}});
            Section summary{.id = "distribution", .title = "Latency distribution", .note = note};
            summary.figures = {
                {.id = "distribution/meanNs",
                 .label = "mean",
                 .unit = "ns",
                 .better = Better::kLower,
                 .defines = sampled},
                {.id = "distribution/minNs",
                 .label = "fastest sample",
                 .unit = "ns",
                 .better = Better::kLower,
                 .defines = sampled,
                 .threshold = report::kTailThreshold},
                {.id = "distribution/maxNs",
                 .label = "slowest sample",
                 .unit = "ns",
                 .defines = sampled,
                 .threshold = report::kTailThreshold},
                {.id = "distribution/aboveThreshold", .unit = "samples", .better = Better::kLower, .defines = sampled}};
            // The range and the threshold once, from what the first rounds of the samples and the ladder found.
            struct Range {
              double bottom = 0, top = 0, threshold = 0;
            };
            auto range = std::make_shared<Range>();
            return StageRounds{
                // The slowest sample and the rare bins do not settle; the mean and the count above the threshold do.
                .sections = {summary, Section{.id = "distribution/histogram"}},
                .settle = {"distribution/meanNs", "distribution/aboveThreshold"},
                .round = [&ctx, range, mib, sampled](StageRounds& self) {
                  std::vector<Figure>& figures = self.sections[0].figures;
                  if (range->threshold == 0) {
                    std::tie(range->bottom, range->top) = HistogramRange(ctx);
                    range->threshold = 2 * DramLatencyNs(ctx);
                    self.sections[1] = HistogramSection(range->bottom, range->top, sampled);
                    char label[64];
                    std::snprintf(label, sizeof label, "samples above %.0f ns", range->threshold);
                    figures[3].label = label;
                    figures[3].defines.emplace_back("thresholdNs", ThresholdText(range->threshold));
                  }
                  const auto measure =
                      ctx.exports.Guarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
                  std::vector<std::int32_t> histogram(kBins);
                  double lo = 0, hi = 0, avg = 0;
                  std::int32_t count = 0;
                  measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, range->bottom,
                          range->top, kBins, histogram.data(), &lo, &hi, &avg, &count, range->threshold);
                  const double values[] = {avg, lo, hi, static_cast<double>(count)};
                  for (std::size_t k = 0; k < 4; ++k) figures[k].repetitions.push_back(values[k]);
                  figures[3].threshold = report::CountThreshold(report::Summarise(figures[3].repetitions).median);
                  for (int b = 0; b < kBins; ++b) {
                    Figure& bin = self.sections[1].figures[static_cast<std::size_t>(b)];
                    bin.repetitions.push_back(histogram[static_cast<std::size_t>(b)]);
                    bin.threshold = report::CountThreshold(report::Summarise(bin.repetitions).median);
                  }
                }};
          }};
}

Stage SampleStatisticsStage() {
  return {
      .name = "samples",
      .needs = {"MeasureLatencyHistogram", "CalibrateStableThreshold"},
      .after = {"latency"},
      .estimate =
          [](const StageContext& ctx) {
            return SamplingSeconds(ctx, SampleCount(ctx.settings)) +
                   (ctx.settings.quick ? 0 : SamplingSeconds(ctx, 400000));
          },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
            const bool stable = !ctx.settings.quick;
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureLatencyHistogram: %d samples of %d dependent loads over %llu MiB (seed 1) on logical "
                          "processor %d per round%s",
                          SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib),
                          ctx.settings.cpu,
                          stable ? "; CalibrateStableThreshold: the median of 400,000 such samples plus 5 ns" : "");
            const report::Definition sampled =
                OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"hopsPerSample", std::to_string(kHopsPerSample)}});
            // The percentiles as bars; the extremes and the deviation, which would dwarf them, beneath.
            Section s{.id = "samples",
                      .title = "Latency samples",
                      .note = note,
                      .chart = report::Chart::kBars,
                      .yLabel = "ns per load"};
            s.figures = {{.id = "samples/medianNs",
                          .label = "median",
                          .unit = "ns",
                          .better = Better::kLower,
                          .defines = sampled},
                         {.id = "samples/p95Ns",
                          .label = "95th percentile",
                          .unit = "ns",
                          .better = Better::kLower,
                          .defines = sampled},
                         {.id = "samples/p99Ns",
                          .label = "99th percentile",
                          .unit = "ns",
                          .better = Better::kLower,
                          .defines = sampled,
                          .threshold = report::kTailThreshold}};
            if (stable) {
              s.figures.push_back(
                  {.id = "samples/stableThresholdNs", .label = "stable threshold", .unit = "ns", .defines = sampled});
            }
            Section tails{.id = "samples/tails",
                          .title = "Latency samples: extremes",
                          .note = "the same samples' fastest and slowest and their standard deviation"};
            tails.figures = {{.id = "samples/minNs", .label = "fastest", .unit = "ns", .better = Better::kLower},
                             {.id = "samples/maxNs", .label = "slowest", .unit = "ns"},
                             {.id = "samples/stdDevNs", .label = "standard deviation", .unit = "ns"}};
            for (Figure& f : tails.figures) {
              f.defines = sampled;
              f.threshold = report::kTailThreshold;
            }
            StageRounds r{.sections = {s, tails}};
            // The extremes and the deviation, which follow the slowest sample, do not settle.
            for (const Figure& f : s.figures) r.settle.push_back(f.id);
            auto threshold = std::make_shared<double>(0);
            r.round = [&ctx, mib, stable, threshold](StageRounds& self) {
              if (*threshold == 0) *threshold = 2 * DramLatencyNs(ctx);
              const auto measure = ctx.exports.Guarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
              double median = 0, p95 = 0, p99 = 0, low = 0, high = 0, deviation = 0;
              std::int32_t above = 0;
              measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, *threshold, nullptr, &low,
                      &high, &deviation, &above, &median, &p95, &p99);
              const double parts[] = {median, p95, p99}, extremes[] = {low, high, deviation};
              for (std::size_t k = 0; k < 3; ++k) self.sections[0].figures[k].repetitions.push_back(parts[k]);
              for (std::size_t k = 0; k < 3; ++k) self.sections[1].figures[k].repetitions.push_back(extremes[k]);
              if (stable) {
                const auto calibrate =
                    ctx.exports.Guarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
                self.sections[0].figures[3].repetitions.push_back(calibrate(mib, kHopsPerSample, ctx.settings.cpu, 1));
              }
            };
            return r;
          }};
}

}  // namespace probe
