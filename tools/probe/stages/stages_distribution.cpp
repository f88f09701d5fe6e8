// probe report's stages over memprobe's latency samples: the binned
// distribution, and the raw samples' statistics with the stable threshold.
#include <cstdio>
#include <memory>

#include "comparable_figures.h"
#include "figure_ids.h"
#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

// Loads timed together as one sample. Both stages here pass it to their calls, and it is part of
// each figure's definition and of the time estimate, so a change reaches all of them.
constexpr std::int32_t kHopsPerSample = 16;

// At 16 loads a sample this is 320,000 loads a round with --quick and 800,000 without.
std::int32_t SampleCount(const ReportSettings& s) { return s.quick ? 20000 : 50000; }

// A DRAM latency to place the threshold at twice of: the ladder's last point
// as its first round measured it, else a typical one.
double DramLatencyNs(const StageContext& ctx) {
  // Only meaningful once the ladder has run a round, so the stages call it from their own first
  // round and name the ladder in `after`.
  const Section* s = SectionSoFar(ctx, report::ids::kLatencySection);
  // The checks go from the outside in, since back() and front() on an empty vector are undefined.
  // front() takes the first round's value, which later rounds do not change.
  if (s != nullptr && !s->figures.empty() && !s->figures.back().repetitions.empty())
    return s->figures.back().repetitions.front();
  // With this fallback the stages' threshold becomes 2 * 150 = 300 ns.
  return 150;
}

// What a sampled figure depends on besides its id.
report::Definition SampledDefinition(const StageContext& ctx, std::uint64_t mib) {
  // The threshold is not known at setup, so it is missing here; the distribution's count adds it
  // to its own definition in the first round.
  return OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"hopsPerSample", std::to_string(kHopsPerSample)}});
}

// Seconds of one sampling call: the fixed cost, then the preparation of the working set, then the
// loads. For 256 MiB and 50,000 samples that is 0.05 + 0.42 + 0.12, about 0.59 s.
double SamplingSeconds(const StageContext& ctx, double samples) {
  const double nodes = static_cast<double>(DramMiBOf(ctx)) * 16384;
  return kCallSeconds + nodes * 100e-9 + samples * kHopsPerSample * 150e-9;
}

// Six significant digits with no trailing zeros: 183.4469 becomes 183.447 and 184 stays 184, where
// std::to_string would write 184.000000.
std::string ThresholdText(double threshold) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", threshold);
  return text;
}

}  // namespace

// One call a round feeds two sections: the summary's mean, extremes and count above a threshold,
// and the histogram's bins. The threshold is twice the DRAM latency the ladder found, so this
// stage's first round has to follow the ladder's, which `after` arranges. The round holds `ctx` by
// reference, so the context must outlive the run's rounds.
Stage DistributionStage() {
  return {
      .name = "distribution",
      .needs = {"MeasureLatencyDistribution"},
      .after = {report::ids::kLatencySection},
      .estimate = [](const StageContext& ctx) { return SamplingSeconds(ctx, SampleCount(ctx.settings)); },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = DramMiBOf(ctx);
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureLatencyDistribution: %d samples of %d dependent loads over %llu MiB (seed 1) on "
                          "logical processor %d per round, binned on a fixed grid of ten bins per decade from 1 ns to "
                          "10 us per load",
                          SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib),
                          ctx.settings.cpu);
            const report::Definition sampled = SampledDefinition(ctx, mib);
            Section summary{.id = report::ids::kDistributionSection, .title = "Latency distribution", .note = note};
            // edges[1] is where the first bin ends and edges[kGridBins - 1] where the last begins.
            // On the grid the note describes these are 10^0.1, about 1.26 ns, and 10^3.9, about
            // 7943 ns. Both are marked because the outer bins also take in the samples beyond the
            // grid.
            const std::vector<double> edges = report::HistogramGridEdges();
            char first[64], last[64];
            std::snprintf(first, sizeof first, "first bin: all < %g ns", edges[1]);
            std::snprintf(last, sizeof last, "last bin: all >= %g ns", edges[report::kGridBins - 1]);
            Section bins{.id = report::ids::kHistogramSection,
                         .title = "Latency histogram",
                         .note =
                             "samples per bin, ten bins per decade; the first bin also counts every sample below it "
                             "and the last every sample beyond it; the band spans the rounds",
                         .chart = report::Chart::kLadder,
                         .xLabel = "ns per load (bin centre, log scale)",
                         .yLabel = "samples",
                         .marks = {{.x = edges[1], .label = first}, {.x = edges[report::kGridBins - 1], .label = last}},
                         .figures = report::HistogramGridFigures(sampled)};
            // The round fills these by index as mean, fastest, slowest and count, so their order
            // is fixed. The count has no label yet, because its label quotes the threshold.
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
                {.id = report::ids::kAboveThreshold, .unit = "samples", .better = Better::kLower, .defines = sampled}};
            // The threshold once, from what the ladder's first round found.
            auto threshold = std::make_shared<double>(0);
            return StageRounds{
                // The slowest sample and the rare bins do not settle; the mean and the count above the threshold do.
                .sections = {summary, bins},
                .settle = {"distribution/meanNs", report::ids::kAboveThreshold},
                .round = [&ctx, threshold, mib](StageRounds& self) {
                  std::vector<Figure>& figures = self.sections[0].figures;
                  // Zero means not set yet. The first round sets the value and later rounds reuse
                  // it, so that all repetitions count against the same limit and the definition
                  // gets its entry once. A ladder reading of 92 ns gives 184 and the label
                  // "samples above 184 ns". The shared pointer lets the lambda write the value,
                  // and copies of the lambda see the same one.
                  if (*threshold == 0) {
                    *threshold = 2 * DramLatencyNs(ctx);
                    char label[64];
                    std::snprintf(label, sizeof label, "samples above %.0f ns", *threshold);
                    figures[3].label = label;
                    figures[3].defines.emplace_back("thresholdNs", ThresholdText(*threshold));
                  }
                  const auto measure =
                      ctx.exports.Guarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
                  // A new, zeroed vector each round, so no counts carry over. Its size and the bin
                  // count passed to the call are both kFineBins.count and must stay equal, because
                  // the call gets only a bare pointer.
                  std::vector<std::int32_t> histogram(static_cast<std::size_t>(report::kFineBins.count));
                  double lo = 0, hi = 0, avg = 0;
                  std::int32_t count = 0;
                  measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, report::kFineBins.fromNs,
                          report::kFineBins.toNs, report::kFineBins.count, histogram.data(), &lo, &hi, &avg, &count,
                          *threshold);
                  // Put in the order of the summary's figures: the call returns the fastest,
                  // slowest and mean, while the section starts with the mean.
                  const double values[] = {avg, lo, hi, static_cast<double>(count)};
                  for (std::size_t k = 0; k < 4; ++k) figures[k].repetitions.push_back(values[k]);
                  // This is the figure's own comparison threshold, not the latency limit in
                  // `*threshold`. It is derived from the median count so far, so it is renewed
                  // each round, after the push that adds this round's count.
                  figures[3].threshold = report::CountThreshold(report::Summarise(figures[3].repetitions).median);
                  // The fine bins go to the second section, whose figures came from
                  // HistogramGridFigures and stand for the bins of the coarser grid.
                  report::AddHistogramRound(self.sections[1].figures, histogram);
                }};
          }};
}

// Each round makes two separate measurements: the histogram call supplies the percentiles and the
// extremes, and the calibration takes its own samples for the stable threshold. The results go to
// two sections, filled by position.
Stage SampleStatisticsStage() {
  return {
      .name = "samples",
      .needs = {"MeasureLatencyHistogram", "CalibrateStableThreshold"},
      .after = {report::ids::kLatencySection},
      .estimate =
          [](const StageContext& ctx) {
            // Two calls, so two fixed costs and two preparations. For 256 MiB without --quick it
            // is 0.59 + 1.43, about 2 s, most of it the calibration's 400,000 samples.
            return SamplingSeconds(ctx, SampleCount(ctx.settings)) + SamplingSeconds(ctx, 400000);
          },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = DramMiBOf(ctx);
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureLatencyHistogram: %d samples of %d dependent loads over %llu MiB (seed 1) on logical "
                          "processor %d per round; CalibrateStableThreshold: the median of 400,000 such samples "
                          "plus 5 ns",
                          SampleCount(ctx.settings), kHopsPerSample, static_cast<unsigned long long>(mib),
                          ctx.settings.cpu);
            const report::Definition sampled = SampledDefinition(ctx, mib);
            // The percentiles as bars; the extremes and the deviation, which would dwarf them, beneath.
            Section s{.id = "samples",
                      .title = "Latency samples",
                      .note = note,
                      .chart = report::Chart::kBars,
                      .yLabel = "ns per load"};
            // The first three are filled from the histogram call and the fourth from the
            // calibration, by index, so a new figure must not shift them.
            s.figures = {
                {.id = report::ids::kSampleMedian,
                 .label = "median",
                 .unit = "ns",
                 .better = Better::kLower,
                 .defines = sampled},
                {.id = "samples/p95Ns",
                 .label = "95th percentile",
                 .unit = "ns",
                 .better = Better::kLower,
                 .defines = sampled},
                {.id = report::ids::kSampleP99,
                 .label = "99th percentile",
                 .unit = "ns",
                 .better = Better::kLower,
                 .defines = sampled,
                 .threshold = report::kTailThreshold},
                {.id = "samples/stableThresholdNs", .label = "stable threshold", .unit = "ns", .defines = sampled}};
            Section tails{.id = "samples/tails",
                          .title = "Latency samples: extremes",
                          .note = "the same samples' fastest and slowest and their standard deviation"};
            tails.figures = {{.id = "samples/minNs", .label = "fastest", .unit = "ns", .better = Better::kLower},
                             {.id = "samples/maxNs", .label = "slowest", .unit = "ns"},
                             {.id = "samples/stdDevNs", .label = "standard deviation", .unit = "ns"}};
            // The extremes and the deviation share one definition and the wider-tail threshold
            // constant, set here in one place.
            for (Figure& f : tails.figures) {
              f.defines = sampled;
              f.threshold = report::kTailThreshold;
            }
            // Both sections are copied at this point, after their figures are complete. Section 0
            // is the percentiles and section 1 the extremes, the indices the round uses.
            StageRounds r{.sections = {s, tails}};
            // The extremes and the deviation, which follow the slowest sample, do not settle.
            for (const Figure& f : s.figures) r.settle.push_back(f.id);
            auto threshold = std::make_shared<double>(0);
            // `ctx` is held by reference and read again each round, so it has to outlive the
            // setup. `mib` is copied, which keeps the size equal to the one in the definitions.
            r.round = [&ctx, mib, threshold](StageRounds& self) {
              // Taken once, in the first round, when the ladder already has a reading, and then
              // kept for the rest of the run.
              if (*threshold == 0) *threshold = 2 * DramLatencyNs(ctx);
              const auto measure = ctx.exports.Guarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
              double median = 0, p95 = 0, p99 = 0, low = 0, high = 0, deviation = 0;
              std::int32_t above = 0;
              // The out-parameters come as extremes, deviation and count, then the percentiles.
              // The two arrays below regroup them to match the sections.
              measure(mib, kHopsPerSample, SampleCount(ctx.settings), ctx.settings.cpu, 1, *threshold, nullptr, &low,
                      &high, &deviation, &above, &median, &p95, &p99);
              const double parts[] = {median, p95, p99}, extremes[] = {low, high, deviation};
              for (std::size_t k = 0; k < 3; ++k) self.sections[0].figures[k].repetitions.push_back(parts[k]);
              for (std::size_t k = 0; k < 3; ++k) self.sections[1].figures[k].repetitions.push_back(extremes[k]);
              const auto calibrate =
                  ctx.exports.Guarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
              // The calibration returns its result directly and runs last. If it raises after the
              // pushes above, the uneven repetition counts do not reach the report, since a failed
              // stage's section is left out.
              self.sections[0].figures[3].repetitions.push_back(calibrate(mib, kHopsPerSample, ctx.settings.cpu, 1));
            };
            return r;
          }};
}

}  // namespace probe
