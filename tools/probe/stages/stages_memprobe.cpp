// probe report's stages over memprobe.dll: calibration, caches, the latency
// ladder and the core-to-core matrix with the hand-over of its nearest and
// farthest pair.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "comparable_figures.h"
#include "figure_ids.h"
#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"
#include "statistics.h"
#include "system_records.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

// %g drops trailing zeros and keeps at most six significant digits: 32 gives "32 MiB", 1.25 gives
// "1.25 MiB", and 0.5 falls below 1 and gives "512 KiB".
std::string MiBLabel(double mib) {
  char text[32];
  if (mib >= 1) {
    std::snprintf(text, sizeof text, "%g MiB", mib);
  } else {
    std::snprintf(text, sizeof text, "%g KiB", mib * 1024);
  }
  return text;
}

// Nanoseconds a dependent load takes at this size, roughly, for estimates.
double RoughLoadNs(std::uint64_t mib, const report::Machine& m) {
  // The limits are inclusive. With a 2 MiB second level and a 32 MiB last level, 2 MiB counts as 5
  // ns, 32 MiB as 20 ns and 64 MiB as 150 ns. If both sizes are 0, a working set of 1 MiB or more
  // takes the 150 ns rate.
  const double bytes = static_cast<double>(mib) * 1048576.0;
  if (bytes <= static_cast<double>(Level2Bytes(m))) return 5;
  if (bytes <= static_cast<double>(LastLevelBytes(m))) return 20;
  return 150;
}

// The report's ladder; --quick takes the short ladder (points inside the
// caches and one in DRAM), which costs about a third as much.
std::vector<std::uint64_t> Ladder(const StageContext& ctx) {
  // The latency stage calls this from its estimate and twice over in effect from its setup, so the
  // choice between short and full ladder is made here and nowhere else; otherwise the estimate
  // could cover other sizes than those measured.
  const std::uint64_t llc = LastLevelBytes(ctx.report.machine);
  return ctx.settings.quick ? report::ShortLadderSizes(llc) : report::LadderSizes(Level2Bytes(ctx.report.machine), llc);
}

// The cache level whose own size a working set of `mib` MiB is ("L2",
// "L3"), where a chain half fits and the latency falls off a cliff; empty
// when none is.
std::string CacheEdgeAt(std::uint64_t mib, const report::Machine& m) {
  // The match is exact to the byte: 32 MiB is 33,554,432 bytes and needs a cache of just that
  // size. A 1.25 MiB cache can never match, since the argument is in whole MiB. If caches of
  // several levels have the same size, the last one in the list gives the name.
  char level[16] = "";
  for (const report::CacheLevel& c : m.caches) {
    if (c.type != "instruction" && c.type != "trace" && c.sizeBytes == (mib << 20))
      std::snprintf(level, sizeof level, "L%u", c.level);
  }
  return level;
}

}  // namespace

// Besides filling its own section, this stage writes the measured frequency into the machine
// record that the whole report shares.
Stage CalibrationStage() {
  return {.name = "calibration",
          .needs = {"TestGetTscFrequency"},
          .once = true,
          .estimate = [](const StageContext&) { return 0.5; },
          .setup =
              [](StageContext& ctx) {
                const double hz = ctx.exports.Guarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
                // This is kept apart from the figure below, so code that reads the machine record
                // need not search the sections for the frequency.
                ctx.report.machine.tscHz = hz;
                Section s{.id = "calibration",
                          .title = "Time-stamp counter",
                          .note = "TestGetTscFrequency: calibrated once per process against the performance counter"};
                s.figures.push_back(
                    {.id = "calibration/tscHz", .label = "time-stamp counter", .unit = "Hz", .repetitions = {hz}});
                // This value is not measured here but taken from the machine record; it stands
                // beside the counter frequency because that was calibrated against it.
                s.figures.push_back({.id = "calibration/performanceCounterHz",
                                     .label = "performance counter",
                                     .unit = "Hz",
                                     .repetitions = {ctx.report.machine.performanceCounterHz}});
                return StageRounds{.sections = {s}};
              }};
}

// Two sources meet in this section: the figures come from the export, while the table comes from
// the cache list in the machine record. Neither is derived from the other.
Stage CacheStage() {
  return {.name = "caches",
          .needs = {"GetProcessorCacheInfo"},
          .once = true,
          .estimate = [](const StageContext&) { return 0.1; },
          .setup =
              [](StageContext& ctx) {
                // The export fills these through pointers. Starting from 0 gives a defined value
                // for a level it leaves untouched.
                std::int32_t l1 = 0, l2 = 0, l3 = 0;
                ctx.exports.Guarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo")(&l1, &l2, &l3);
                Section s{.id = "caches",
                          .title = "Caches",
                          .note =
                              "GetProcessorCacheInfo: the sizes of every cache of each level added up; beneath, each "
                              "kind of cache as the system reports it"};
                const std::int32_t totals[] = {l1, l2, l3};
                // The index is one below the level, so k = 1 reads l2 and makes the id
                // "caches/L2Bytes". The array above must therefore stay in level order.
                for (int k = 0; k < 3; ++k) {
                  const std::string level = "L" + std::to_string(k + 1);
                  s.figures.push_back({.id = "caches/" + level + "Bytes",
                                       .label = level + " total",
                                       .unit = "bytes",
                                       .repetitions = {static_cast<double>(totals[k])}});
                }
                s.table.columns = {"level", "type", "size (bytes)", "line (bytes)", "instances"};
                for (const report::CacheLevel& c : ctx.report.machine.caches) {
                  s.table.rows.push_back({"L" + std::to_string(c.level), c.type, std::to_string(c.sizeBytes),
                                          std::to_string(c.lineBytes), std::to_string(c.instances)});
                }
                return StageRounds{.sections = {s}};
              }};
}

// Setup prepares one figure and one measuring point per ladder size, and each round then adds one
// value to each figure. The estimate goes over the same ladder and the same pass counts, so a
// change to either shows up in both.
Stage LatencyStage() {
  return {
      .name = report::ids::kLatencySection,
      .needs = {"MeasureLatency"},
      .estimate =
          [](const StageContext& ctx) {
            double seconds = 0;
            for (std::uint64_t mib : Ladder(ctx)) {
              // There are 16,384 loads to a MiB, one for each 64 bytes. A size of 64 MiB thus has
              // 1,048,576 loads per pass.
              const double loads = static_cast<double>(mib) * 16384;
              const double passes = report::PassesForBudget(mib, ctx.settings.ladderLoadBudget);
              // This picks the cost of a random store while the chain is linked. For 64 MiB beyond
              // the last level, linking and the untimed walk take 1,048,576 x (70 + 150) ns, about
              // 0.23 s, and each timed pass adds about 0.16 s.
              const bool inCache = mib * 1048576 <= LastLevelBytes(ctx.report.machine);
              // The call's warm-up, linking the chain (random stores) and walking it once untimed, then the
              // passes.
              seconds += kCallSeconds +
                         loads * ((inCache ? 20e-9 : 70e-9) + RoughLoadNs(mib, ctx.report.machine) * 1e-9) +
                         passes * loads * RoughLoadNs(mib, ctx.report.machine) * 1e-9;
            }
            return seconds;
          },
      .setup =
          [](StageContext& ctx) {
            const report::Machine& m = ctx.report.machine;
            // The note and the figures' definitions take the seed from here, but the round passes
            // a literal 1 to MeasureLatency. A different seed has to be entered in both places, or
            // the report would describe another chain than the one walked.
            const std::int32_t seed = 1;
            char note[320];
            std::snprintf(note, sizeof note,
                          "MeasureLatency on logical processor %d, one open random chain per size (seed %d), one "
                          "call per size and round; the passes of each size make at least %llu loads; a size that is "
                          "a cache's own (cacheEdge) sits where the chain half fits",
                          ctx.settings.cpu, seed, static_cast<unsigned long long>(ctx.settings.ladderLoadBudget));
            Section s{.id = report::ids::kLatencySection,
                      .title = "Load latency by working-set size",
                      .note = note,
                      .chart = report::Chart::kLadder,
                      .xLabel = "working set (MiB, log scale)",
                      .yLabel = "ns per load"};
            // Both are in MiB, the unit of the x axis. The second mark is left out when the last
            // level is no larger than L2, which avoids two marks on one spot and also covers a
            // last-level size of 0.
            const double l2 = static_cast<double>(Level2Bytes(m)) / 1048576,
                         llc = static_cast<double>(LastLevelBytes(m)) / 1048576;
            if (l2 > 0) s.marks.push_back({.x = l2, .label = "L2 " + MiBLabel(l2)});
            if (llc > l2) s.marks.push_back({.x = llc, .label = "LLC " + MiBLabel(llc)});
            StageRounds r;
            // Entry k belongs to figure k of the section. The round relies on this, so both lists
            // have to grow together in the loop below.
            std::vector<std::pair<std::uint64_t, std::int32_t>> points;
            for (std::uint64_t mib : Ladder(ctx)) {
              Figure f{.id = report::ids::LatencyId(mib),
                       .label = MiBLabel(static_cast<double>(mib)),
                       .unit = "ns",
                       .better = Better::kLower,
                       .x = static_cast<double>(mib),
                       .defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", std::to_string(seed)}})};
              // The definition is added just for sizes that equal a cache's own; the other points
              // carry no cacheEdge at all instead of an empty one.
              if (const std::string edge = CacheEdgeAt(mib, m); !edge.empty())
                f.defines.emplace_back("cacheEdge", edge);
              // Each size is listed here, so the whole ladder takes part in settling, not just a
              // few chosen points.
              r.settle.push_back(f.id);
              s.figures.push_back(f);
              points.emplace_back(mib, report::PassesForBudget(mib, ctx.settings.ladderLoadBudget));
            }
            // This copies the section, so it has to come after the loop; a figure added to s later
            // would not reach the result.
            r.sections = {s};
            // The callback owns copies of the points and the processor number and holds no
            // reference to the context. It writes through self, since the local section is gone by
            // the time a round runs.
            r.round = [measure = ctx.exports.Guarded<decltype(MeasureLatency)>("MeasureLatency"), points,
                       cpu = ctx.settings.cpu](StageRounds& self) {
              for (std::size_t k = 0; k < points.size(); ++k) {
                self.sections[0].figures[k].repetitions.push_back(measure(points[k].first, points[k].second, cpu, 1));
              }
            };
            return r;
          }};
}

namespace {

// The six matrices of one RunPingPongLatency call, released by the DLL.
struct PingPongRun {
  // The matrix lies row by row: the value for cores i and j is at i * cores + j, and the length is
  // cores squared.
  std::vector<double> median;
  std::int32_t cores = 0;
};

}  // namespace

// Each round stores its full matrix, adds three summary values and rebuilds the displayed matrix
// from the rounds so far. The finish step then turns the stored matrices into figures per pair.
// The section is also input for the hand-over stage, which picks its processors from it.
Stage CoreToCoreStage() {
  return {
      .name = report::ids::kCoreToCoreSection,
      .needs = {"RunPingPongLatency", "FreeMatricesLatency"},
      .estimate =
          [](const StageContext& ctx) {
            // Each ordered pair is counted, so both directions are included: 8 cores make 56
            // pairs. With 1,000 round trips in all per pair, that is 56 x 2.5 ms = 0.14 s on top
            // of the fixed call cost.
            const double n = ctx.report.machine.cores;
            // A thread start and join per side, then the round trips (about a microsecond each).
            const double perPair = 1.5e-3 + (ctx.settings.c2cWarmup + ctx.settings.c2cSamples) * 1e-6;
            return kCallSeconds + n * (n - 1) * perPair;
          },
      .setup =
          [](StageContext& ctx) {
            char note[320];
            std::snprintf(
                note, sizeof note,
                "RunPingPongLatency, %d warm-up and %d timed round trips per pair and round, median of each "
                "pair; the matrix is the median of the rounds, cores ordered so that near groups sit together",
                ctx.settings.c2cWarmup, ctx.settings.c2cSamples);
            Section s{.id = report::ids::kCoreToCoreSection,
                      .title = "Core-to-core round trip",
                      .note = note,
                      .chart = report::Chart::kHeatmap,
                      .matrixUnit = "ns"};
            // The order nearest, median, farthest is an agreement with the values array in the
            // round, which fills these by index.
            s.figures = {
                {.id = report::ids::kNearestRoundTrip, .label = "nearest pair", .unit = "ns", .better = Better::kLower},
                {.id = report::ids::kMedianRoundTrip, .label = "median pair", .unit = "ns", .better = Better::kLower},
                {.id = report::ids::kFarthestRoundTrip,
                 .label = "farthest pair",
                 .unit = "ns",
                 .better = Better::kLower}};
            // Round and finish are separate callbacks that must see the same history. Copies of
            // the shared pointer give them that; a vector captured by value would leave finish
            // with an empty one.
            auto runs = std::make_shared<std::vector<PingPongRun>>();
            // The round callback holds the context by reference, so the context has to outlive the
            // rounds. The finish callback needs just the stored runs.
            return StageRounds{
                .sections = {s},
                .settle = {report::ids::kNearestRoundTrip, report::ids::kMedianRoundTrip,
                           report::ids::kFarthestRoundTrip},
                .round =
                    [&ctx, runs](StageRounds& self) {
                      const auto run = ctx.exports.Guarded<decltype(RunPingPongLatency)>("RunPingPongLatency");
                      const auto release = ctx.exports.Guarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency");
                      // The call hands back six matrices through these pointers. Although just
                      // m[1] is used, all six have to be passed to the release function.
                      double* m[6] = {};
                      PingPongRun out;
                      // Success is exactly 1; any other result ends the round before the matrices
                      // are read.
                      if (run(ctx.settings.c2cWarmup, ctx.settings.c2cSamples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                              &out.cores) != 1)
                        throw std::runtime_error("RunPingPongLatency failed (core count " + std::to_string(out.cores) +
                                                 ")");
                      const auto n = static_cast<std::size_t>(out.cores);
                      // The copy must be made before release, which ends the life of m[1].
                      out.median.assign(m[1], m[1] + n * n);
                      release(m[0], m[1], m[2], m[3], m[4], m[5]);
                      // Cells of different rounds are combined by their flat index, which means
                      // the same pair only while the core count is unchanged. A smaller earlier
                      // matrix would even be read past its end. The check comes after release, so
                      // the exception leaves no matrices behind.
                      if (!runs->empty() && out.cores != runs->front().cores)
                        throw std::runtime_error("the core count changed between rounds");
                      // The run is stored before the matrix is rebuilt below, so the medians
                      // include the current round.
                      runs->push_back(out);

                      Section& section = self.sections[0];
                      std::vector<double> pairs;
                      for (std::size_t i = 0; i < n; ++i) {
                        for (std::size_t j = 0; j < n; ++j) {
                          // The diagonal is no pair and would distort the minimum. Both directions
                          // of a pair stay in: 4 cores give 12 values.
                          if (i != j) pairs.push_back(out.median[i * n + j]);
                        }
                      }
                      if (pairs.empty()) {
                        section.figures.clear();  // one core: no pair to measure
                      } else {
                        // These three describe this round alone, in the order of the section's
                        // figures, whereas the matrix below covers all rounds taken.
                        const double values[] = {*std::min_element(pairs.begin(), pairs.end()), report::Median(pairs),
                                                 *std::max_element(pairs.begin(), pairs.end())};
                        for (std::size_t k = 0; k < 3; ++k) {
                          section.figures[k].repetitions.push_back(values[k]);
                          // Assignment, not appending, keeps a single "cores" entry however many
                          // rounds run.
                          section.figures[k].defines = {{"cores", std::to_string(n)}};
                        }
                      }
                      // The matrix so far, the median of the rounds taken: after the first, that round's own.
                      section.matrix.labels = SystemCoreLabels(out.cores);
                      // The matrix is built anew each round, because a median cannot be updated
                      // from the previous median and one new value.
                      section.matrix.values.assign(n * n, 0.0);
                      for (std::size_t k = 0; k < n * n; ++k) {
                        // This collects one value per round for the same cell; rounds with 50, 60
                        // and 52 ns give 52.
                        std::vector<double> cell;
                        for (const PingPongRun& r : *runs) cell.push_back(r.median[k]);
                        section.matrix.values[k] = report::Median(cell);
                      }
                    },
                // Then every pair by its two cores, one value per round.
                .finish =
                    [runs](StageRounds& self) {
                      Section& section = self.sections[0];
                      // An empty list marks the case without a pair, which the round signals by
                      // clearing the figures.
                      if (section.figures.empty()) return;
                      std::vector<std::vector<double>> rounds;
                      for (const PingPongRun& run : *runs) rounds.push_back(run.median);
                      // The pair figures are appended after the last round, so they are not among
                      // the ids to settle, and the first three indexes that the rounds write to
                      // stay valid.
                      for (const Figure& pair : report::CorePairFigures(section.matrix.labels, rounds))
                        section.figures.push_back(pair);
                    }};
          }};
}

namespace {

// The logical processors of the nearest and the farthest pair of the
// core-to-core matrix (both directions averaged); processors 0 and 1 when
// the matrix is missing or its labels are not plain processor numbers.
std::vector<std::pair<std::int32_t, std::int32_t>> NearAndFarPairs(const Section* s) {
  // A missing section counts as a matrix of size 0, so both cases take the same fallback, which is
  // one pair and not two.
  const std::size_t n = s == nullptr ? 0 : s->matrix.size();
  if (n < 2) return {{0, 1}};
  std::size_t nearI = 0, nearJ = 1, farI = 0, farJ = 1;
  // Comparing sums gives the same order as comparing averages: 10 + 14 ns is nearer than 12 + 13
  // ns.
  auto both = [&](std::size_t i, std::size_t j) { return s->matrix.at(i, j) + s->matrix.at(j, i); };
  for (std::size_t i = 0; i < n; ++i) {
    // Starting at i + 1 skips the diagonal and visits each pair once. The strict comparisons below
    // keep the first pair found when several are equal.
    for (std::size_t j = i + 1; j < n; ++j) {
      if (both(i, j) < both(nearI, nearJ)) nearI = i, nearJ = j;
      if (both(i, j) > both(farI, farJ)) farI = i, farJ = j;
    }
  }
  // A label with a colon, such as "1:5", becomes -1, because the measuring call takes a plain
  // processor number. Other labels must begin with a number, or std::stoi throws.
  auto cpu = [&](std::size_t k) {
    return s->matrix.labels[k].find(':') == std::string::npos ? std::stoi(s->matrix.labels[k]) : -1;
  };
  // One unusable label drops both pairs, so a real pair is never set beside a made-up one.
  if (cpu(nearI) < 0 || cpu(nearJ) < 0 || cpu(farI) < 0 || cpu(farJ) < 0) return {{0, 1}};
  // On a matrix of two cores both entries are the same pair, and it is measured twice.
  return {{cpu(nearI), cpu(nearJ)}, {cpu(farI), cpu(farJ)}};
}

// The estimate, the note and the measuring call all read the count here, which keeps them in
// agreement.
std::int32_t HandOverSamples(const ReportSettings& s) { return s.quick ? 500 : 2000; }

}  // namespace

// The after entry names the core-to-core section because the first round here reads its matrix. At
// 2,000 samples the estimate is 2 x (0.1 + 2,000 x 100 x 300 ns) = 0.32 s.
Stage CrossPairStage() {
  return {.name = report::ids::kHandOverSection,
          .needs = {"MeasureCrossCcdPingPong"},
          .after = {report::ids::kCoreToCoreSection},
          .estimate = [](const StageContext& ctx) { return 2 * (0.1 + HandOverSamples(ctx.settings) * 100 * 300e-9); },
          .setup =
              [](StageContext& ctx) {
                char note[320];
                std::snprintf(
                    note, sizeof note,
                    "MeasureCrossCcdPingPong: one-way hand-over between the nearest and the farthest pair of the "
                    "core-to-core matrix's first round, %d samples of 100 round trips per round",
                    HandOverSamples(ctx.settings));
                Section s{.id = report::ids::kHandOverSection,
                          .title = "One-way hand-over, nearest and farthest pair",
                          .note = note,
                          .chart = report::Chart::kBars,
                          .yLabel = "ns"};
                // An empty vector means that the pairs have not been chosen yet. They cannot be
                // chosen in setup, as they depend on a matrix that a round of another stage
                // produces.
                auto pairs = std::make_shared<std::vector<std::pair<std::int32_t, std::int32_t>>>();
                return StageRounds{
                    .sections = {s},
                    .settle = {report::ids::kNearestHandOver, report::ids::kFarthestHandOver},
                    .round = [&ctx, pairs](StageRounds& self) {
                      Section& section = self.sections[0];
                      // Choosing once keeps the figures tied to the same processors, even if later
                      // rounds shift the matrix so that another pair becomes nearest.
                      if (pairs->empty()) {
                        // The pairs once, from the matrix as its first round left it.
                        *pairs = NearAndFarPairs(SectionSoFar(ctx, report::ids::kCoreToCoreSection));
                        // There are two names, so NearAndFarPairs may return at most two pairs.
                        // With the single fallback pair, just the "nearest" figures are created.
                        const char* const names[] = {"nearest", "farthest"};
                        for (std::size_t k = 0; k < pairs->size(); ++k) {
                          const std::string which = names[k];
                          const std::string cpus =
                              std::to_string((*pairs)[k].first) + "-" + std::to_string((*pairs)[k].second);
                          // The "100" describes the literal 100 passed to the measuring call
                          // below; the two have to change together, along with the note.
                          const report::Definition defines = {{"pair", cpus}, {"roundTripsPerSample", "100"}};
                          // Each pair adds its median figure and then its 99th percentile figure.
                          // The index arithmetic at the end of the round depends on this order.
                          section.figures.push_back({.id = "pairs/" + which + "MedianNs",
                                                     .label = which + " " + cpus + ", median",
                                                     .unit = "ns",
                                                     .better = Better::kLower,
                                                     .defines = defines});
                          section.figures.push_back({.id = "pairs/" + which + "P99Ns",
                                                     .label = which + " " + cpus + ", 99th",
                                                     .unit = "ns",
                                                     .better = Better::kLower,
                                                     .defines = defines,
                                                     .threshold = report::kTailThreshold});
                        }
                      }
                      const auto measure =
                          ctx.exports.Guarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
                      for (std::size_t k = 0; k < pairs->size(); ++k) {
                        // The call delivers three values, of which p95 is not reported.
                        double med = 0, p95 = 0, high = 0;
                        measure(100, (*pairs)[k].first, (*pairs)[k].second, HandOverSamples(ctx.settings), &med, &p95,
                                &high);
                        // Pair k owns the figures 2k and 2k + 1, so the farthest pair, k = 1,
                        // writes to 2 and 3.
                        section.figures[2 * k].repetitions.push_back(med);
                        section.figures[2 * k + 1].repetitions.push_back(high);
                      }
                    }};
              }};
}

}  // namespace probe
