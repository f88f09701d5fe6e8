// probe report's stages over memprobe.dll: calibration, caches, the latency
// ladder and the core-to-core matrix.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "comparable_figures.h"
#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"
#include "system_records.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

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
  const double bytes = static_cast<double>(mib) * 1048576.0;
  if (bytes <= static_cast<double>(Level2Bytes(m))) return 5;
  if (bytes <= static_cast<double>(LastLevelBytes(m))) return 40;
  return 150;
}

std::vector<std::uint64_t> Ladder(const report::Machine& m) {
  return report::LadderSizes(Level2Bytes(m), LastLevelBytes(m));
}

}  // namespace

Stage CalibrationStage() {
  return {"calibration",
          {"TestGetTscFrequency"},
          [](const StageContext&) { return 0.5; },
          [](StageContext& ctx) {
            const double hz = ctx.exports.Guarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
            ctx.report.machine.tscHz = hz;
            Section s{"calibration",
                      "Time-stamp counter",
                      "TestGetTscFrequency: calibrated once per process against the performance counter",
                      report::Chart::kNone,
                      "",
                      "",
                      {},
                      {},
                      {},
                      "",
                      {}};
            s.figures.push_back({"calibration/tscHz", "time-stamp counter", "Hz", Better::kNone, 0, {hz}});
            s.figures.push_back({"calibration/performanceCounterHz",
                                 "performance counter",
                                 "Hz",
                                 Better::kNone,
                                 0,
                                 {ctx.report.machine.performanceCounterHz}});
            ctx.report.sections.push_back(s);
          }};
}

Stage CacheStage() {
  return {"caches",
          {"GetProcessorCacheInfo"},
          [](const StageContext&) { return 0.1; },
          [](StageContext& ctx) {
            std::int32_t l1 = 0, l2 = 0, l3 = 0;
            ctx.exports.Guarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo")(&l1, &l2, &l3);
            Section s{"caches",
                      "Caches",
                      "GetProcessorCacheInfo: the sizes of every cache of each level added up; beneath, each kind of "
                      "cache as the system reports it",
                      report::Chart::kNone,
                      "",
                      "",
                      {},
                      {},
                      {},
                      "",
                      {}};
            const std::int32_t totals[] = {l1, l2, l3};
            for (int k = 0; k < 3; ++k) {
              const std::string level = "L" + std::to_string(k + 1);
              s.figures.push_back({"caches/" + level + "Bytes",
                                   level + " total",
                                   "bytes",
                                   Better::kNone,
                                   0,
                                   {static_cast<double>(totals[k])}});
            }
            s.table.columns = {"level", "type", "size (bytes)", "line (bytes)", "instances"};
            for (const report::CacheLevel& c : ctx.report.machine.caches) {
              s.table.rows.push_back({"L" + std::to_string(c.level), c.type, std::to_string(c.sizeBytes),
                                      std::to_string(c.lineBytes), std::to_string(c.instances)});
            }
            ctx.report.sections.push_back(s);
          }};
}

Stage LatencyStage() {
  return {"latency",
          {"MeasureLatency"},
          [](const StageContext& ctx) {
            double seconds = 0;
            for (std::uint64_t mib : Ladder(ctx.report.machine)) {
              const double loads = static_cast<double>(mib) * 16384;
              const double passes = report::PassesForBudget(mib, ctx.settings.ladderLoadBudget);
              // Warm-up, then building and walking the chain once untimed, then the passes.
              seconds += 0.05 + loads * (mib * 1048576 > LastLevelBytes(ctx.report.machine) ? 400e-9 : 40e-9) +
                         passes * loads * RoughLoadNs(mib, ctx.report.machine) * 1e-9;
            }
            return seconds * ctx.settings.repetitions;
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureLatency)>("MeasureLatency");
            const report::Machine& m = ctx.report.machine;
            const std::int32_t seed = 1;
            char note[256];
            std::snprintf(note, sizeof note,
                          "MeasureLatency on logical processor %d, one open random chain per size (seed %d), "
                          "%d to %d repetitions; the passes of each size make at least %llu loads",
                          ctx.settings.cpu, seed, ctx.settings.repetitions, ctx.settings.maxRepetitions,
                          static_cast<unsigned long long>(ctx.settings.ladderLoadBudget));
            Section s{"latency",
                      "Load latency by working-set size",
                      note,
                      report::Chart::kLadder,
                      "working set (MiB, log scale)",
                      "ns per load",
                      {},
                      {},
                      {},
                      "",
                      {}};
            if (Level2Bytes(m) > 0)
              s.marks.push_back({static_cast<double>(Level2Bytes(m)) / 1048576,
                                 "L2 " + MiBLabel(static_cast<double>(Level2Bytes(m)) / 1048576)});
            if (LastLevelBytes(m) > Level2Bytes(m))
              s.marks.push_back({static_cast<double>(LastLevelBytes(m)) / 1048576,
                                 "LLC " + MiBLabel(static_cast<double>(LastLevelBytes(m)) / 1048576)});
            for (std::uint64_t mib : Ladder(m)) {
              const std::int32_t passes = report::PassesForBudget(mib, ctx.settings.ladderLoadBudget);
              Figure f{"latency/" + std::to_string(mib) + "MiB",
                       MiBLabel(static_cast<double>(mib)),
                       "ns",
                       Better::kLower,
                       static_cast<double>(mib),
                       {}};
              f.defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", std::to_string(seed)}});
              Repeat(ctx, {&f}, [&] { f.repetitions.push_back(measure(mib, passes, ctx.settings.cpu, seed)); });
              s.figures.push_back(f);
            }
            ctx.report.sections.push_back(s);
          }};
}

namespace {

// The six matrices of one RunPingPongLatency call, released by the DLL.
struct PingPongRun {
  std::vector<double> median;
  std::int32_t cores = 0;
};

PingPongRun RunOnce(const StageContext& ctx) {
  const auto run = ctx.exports.Guarded<decltype(RunPingPongLatency)>("RunPingPongLatency");
  const auto release = ctx.exports.Guarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency");
  double* m[6] = {};
  PingPongRun out;
  const std::int32_t ok =
      run(ctx.settings.c2cWarmup, ctx.settings.c2cSamples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &out.cores);
  if (ok != 1) throw std::runtime_error("RunPingPongLatency failed (core count " + std::to_string(out.cores) + ")");
  const auto n = static_cast<std::size_t>(out.cores);
  out.median.assign(m[1], m[1] + n * n);
  release(m[0], m[1], m[2], m[3], m[4], m[5]);
  return out;
}

double Median(std::vector<double> v) { return report::Summarise(v).median; }

}  // namespace

Stage CoreToCoreStage() {
  return {"c2c",
          {"RunPingPongLatency", "FreeMatricesLatency"},
          [](const StageContext& ctx) {
            const double n = ctx.report.machine.cores;
            // A thread start and join per side, then the round trips.
            const double perPair = 4e-3 + (ctx.settings.c2cWarmup + ctx.settings.c2cSamples) * 300e-9;
            return ctx.settings.repetitions * n * (n - 1) * perPair;
          },
          [](StageContext& ctx) {
            std::vector<PingPongRun> runs;
            Figure nearest{"c2c/nearest", "nearest pair", "ns", Better::kLower, 0, {}};
            Figure typical{"c2c/median", "median pair", "ns", Better::kLower, 0, {}};
            Figure farthest{"c2c/farthest", "farthest pair", "ns", Better::kLower, 0, {}};
            Repeat(ctx, {&nearest, &typical, &farthest}, [&] {
              runs.push_back(RunOnce(ctx));
              const PingPongRun& run = runs.back();
              if (run.cores != runs.front().cores) throw std::runtime_error("the core count changed between runs");
              const auto cores = static_cast<std::size_t>(run.cores);
              std::vector<double> pairs;
              for (std::size_t i = 0; i < cores; ++i) {
                for (std::size_t j = 0; j < cores; ++j) {
                  if (i != j) pairs.push_back(run.median[i * cores + j]);
                }
              }
              if (pairs.empty()) return;
              nearest.repetitions.push_back(*std::min_element(pairs.begin(), pairs.end()));
              typical.repetitions.push_back(Median(pairs));
              farthest.repetitions.push_back(*std::max_element(pairs.begin(), pairs.end()));
            });
            const auto n = static_cast<std::size_t>(runs.front().cores);
            char note[256];
            std::snprintf(note, sizeof note,
                          "RunPingPongLatency, %d warm-up and %d timed round trips per pair, median of each pair; "
                          "the matrix is the median of %zu runs, cores ordered so that near groups sit together",
                          ctx.settings.c2cWarmup, ctx.settings.c2cSamples, runs.size());
            Section s{"c2c", "Core-to-core round trip", note, report::Chart::kHeatmap, "", "", {}, {}, {}, "ns", {}};
            s.matrix.labels = SystemCoreLabels(runs.front().cores);
            s.matrix.values.assign(n * n, 0.0);
            for (std::size_t k = 0; k < n * n; ++k) {
              std::vector<double> cell;
              for (const PingPongRun& run : runs) cell.push_back(run.median[k]);
              s.matrix.values[k] = Median(cell);
            }
            for (Figure* f : {&nearest, &typical, &farthest}) f->defines = {{"cores", std::to_string(n)}};
            if (!nearest.repetitions.empty()) s.figures = {nearest, typical, farthest};
            std::vector<std::vector<double>> rounds;
            for (const PingPongRun& run : runs) rounds.push_back(run.median);
            for (const Figure& pair : report::CorePairFigures(s.matrix.labels, rounds)) s.figures.push_back(pair);
            ctx.report.sections.push_back(s);
          }};
}

namespace {

// The logical processors of the nearest and the farthest pair of the
// core-to-core matrix (both directions averaged); processors 0 and 1 when
// the matrix is missing or its labels are not plain processor numbers.
std::vector<std::pair<std::int32_t, std::int32_t>> NearAndFarPairs(const report::Report& r) {
  for (const Section& s : r.sections) {
    const std::size_t n = s.matrix.size();
    if (s.id != "c2c" || n < 2) continue;
    std::size_t nearI = 0, nearJ = 1, farI = 0, farJ = 1;
    auto both = [&](std::size_t i, std::size_t j) { return s.matrix.at(i, j) + s.matrix.at(j, i); };
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (both(i, j) < both(nearI, nearJ)) nearI = i, nearJ = j;
        if (both(i, j) > both(farI, farJ)) farI = i, farJ = j;
      }
    }
    auto cpu = [&](std::size_t k) {
      return s.matrix.labels[k].find(':') == std::string::npos ? std::stoi(s.matrix.labels[k]) : -1;
    };
    if (cpu(nearI) < 0 || cpu(nearJ) < 0 || cpu(farI) < 0 || cpu(farJ) < 0) break;
    return {{cpu(nearI), cpu(nearJ)}, {cpu(farI), cpu(farJ)}};
  }
  return {{0, 1}};
}

}  // namespace

Stage CrossPairStage() {
  return {"pairs",
          {"MeasureCrossCcdPingPong"},
          [](const StageContext& ctx) {
            return ctx.settings.repetitions * 2 * (0.1 + (ctx.settings.quick ? 1000 : 5000) * 100 * 300e-9);
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
            const std::int32_t samples = ctx.settings.quick ? 1000 : 5000;
            char note[256];
            std::snprintf(note, sizeof note,
                          "MeasureCrossCcdPingPong: one-way hand-over between the nearest and the farthest pair of "
                          "the core-to-core matrix, %d samples of 100 round trips, at least %d repetitions",
                          samples, ctx.settings.repetitions);
            Section s{"pairs", "One-way hand-over, nearest and farthest pair",
                      note,    report::Chart::kBars,
                      "",      "ns",
                      {},      {},
                      {},      "",
                      {}};
            const char* const names[] = {"nearest", "farthest"};
            const auto pairs = NearAndFarPairs(ctx.report);
            for (std::size_t k = 0; k < pairs.size(); ++k) {
              const std::string which = names[k];
              const std::string cpus = std::to_string(pairs[k].first) + "-" + std::to_string(pairs[k].second);
              Figure median{
                  "pairs/" + which + "MedianNs", which + " " + cpus + ", median", "ns", Better::kLower, 0, {}};
              Figure p99{"pairs/" + which + "P99Ns", which + " " + cpus + ", 99th", "ns", Better::kLower, 0, {}};
              median.defines = p99.defines = {{"pair", cpus}, {"roundTripsPerSample", "100"}};
              p99.threshold = report::kTailThreshold;
              Repeat(ctx, {&median, &p99}, [&] {
                double med = 0, p95 = 0, high = 0;
                measure(100, pairs[k].first, pairs[k].second, samples, &med, &p95, &high);
                median.repetitions.push_back(med);
                p99.repetitions.push_back(high);
              });
              s.figures.push_back(median);
              s.figures.push_back(p99);
            }
            ctx.report.sections.push_back(s);
          }};
}

}  // namespace probe
