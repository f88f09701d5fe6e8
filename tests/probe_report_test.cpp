// probe report's run over memprobe exports that answer from a script: exact
// figures, a missing export, a stage that raises. cpuplace.dll is the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <tuple>

#include "headline.h"
#include "library.h"
#include "memprobe.h"
#include "figure_ids.h"
#include "report_json.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {
namespace {

// The script: what the fakes were asked, and what they answer.
struct Script {
  std::vector<std::tuple<std::uint64_t, std::int32_t, std::int32_t, std::int32_t>> latencyCalls;
  int pingPongCalls = 0;
  int freed = 0;
  bool latencyRaises = false;
  std::vector<std::tuple<std::uint64_t, std::int32_t, std::int32_t>> bandwidthCalls;
  std::pair<double, double> histogramRange;
  std::int32_t histogramBins = 0;
  std::vector<std::tuple<std::uint64_t, std::int32_t, bool>> mlpCalls;
  std::tuple<std::int32_t, std::int32_t, bool> gameCpus;
  std::int32_t stutterWorkers = -1;
};
Script script;

double FakeFrequency() { return 3e9; }

void FakeCacheInfo(std::int32_t* l1, std::int32_t* l2, std::int32_t* l3) {
  *l1 = 65536;
  *l2 = 1048576;
  *l3 = 33554432;
}

// 10 ns per MiB, then +0, +2, +1 for the three repetitions of a size.
double FakeLatency(std::uint64_t mib, std::int32_t passes, std::int32_t cpu, std::int32_t seed) {
  if (script.latencyRaises) throw std::runtime_error("chain lost");
  int before = 0;
  for (const auto& call : script.latencyCalls) before += std::get<0>(call) == mib ? 1 : 0;
  script.latencyCalls.emplace_back(mib, passes, cpu, seed);
  const double offsets[] = {0, 2, 1};
  return 10.0 * static_cast<double>(mib) + offsets[before % 3];
}

// Four cores: 0 and 2 near (50 ns), 1 and 3 near (60 ns), 300 ns across;
// call k adds k to every pair in the median matrix and 1000 elsewhere.
std::int32_t FakePingPong(std::int32_t, std::int32_t, double** mean, double** median, double** p95, double** p99,
                          double** min, double** max, std::int32_t* cores) {
  const double k = script.pingPongCalls++;
  double** all[6] = {mean, median, p95, p99, min, max};
  for (double** m : all) *m = new double[16]();
  const int complexOf[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (i == j) continue;
      (*median)[i * 4 + j] = (complexOf[i] == complexOf[j] ? 50.0 + 10 * complexOf[i] : 300.0) + k;
      (*mean)[i * 4 + j] = 1000;
    }
  }
  *cores = 4;
  return 1;
}

void FakeFree(double* a, double* b, double* c, double* d, double* e, double* f) {
  for (double* m : {a, b, c, d, e, f}) {
    delete[] m;
    ++script.freed;
  }
}

// Bandwidth: read 1, write 2, copy 3, plus 10 when flushed first and 100 with
// non-temporal stores, so that each figure shows which call and which output
// it came from.
void FakeBandwidth(std::uint64_t mib, std::int32_t passes, std::int32_t cpu, bool flush, bool nonTemporal, double* read,
                   double* write, double* copy) {
  script.bandwidthCalls.emplace_back(mib, passes, cpu);
  const double extra = (flush ? 10 : 0) + (nonTemporal ? 100 : 0);
  *read = 1 + extra;
  *write = 2 + extra;
  *copy = 3 + extra;
}

// Samples: median 100 ns, 99th percentile 200 ns; the distribution records the range it was asked for.
void FakeSamples(std::uint64_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, double, double*, double* min,
                 double* max, double* deviation, std::int32_t* above, double* median, double* p95, double* p99) {
  *min = 40;
  *max = 900;
  *deviation = 12;
  *above = 3;
  *median = 100;
  *p95 = 150;
  *p99 = 200;
}

double FakeThreshold(std::uint64_t, std::int32_t, std::int32_t, std::int32_t) { return 105; }

void FakeDistribution(std::uint64_t, std::int32_t, std::int32_t samples, std::int32_t, std::int32_t, double lo,
                      double hi, std::int32_t bins, std::int32_t* histogram, double* min, double* max, double* mean,
                      std::int32_t* above, double) {
  // Every sample at 100 ns.
  script.histogramRange = {lo, hi};
  script.histogramBins = bins;
  const auto at100 = static_cast<std::int32_t>((100 - lo) / ((hi - lo) / bins));
  for (std::int32_t b = 0; b < bins; ++b) histogram[b] = b == at100 ? samples : 0;
  *min = 60;
  *max = 400;
  *mean = 110;
  *above = 0;
}

void FakeBankThrash(std::uint64_t, std::int32_t, std::int32_t, std::int32_t, double* gib, double* ns) {
  *gib = 0.25;
  *ns = 238.5;
}

// MLP: efficiency min(chains, 4); the other outputs are not asked for.
void FakeMlp(std::uint64_t mib, std::int32_t chains, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, bool warm,
             double* mean, double* p50, double* p95, double* p99, double* efficiency, double* line) {
  script.mlpCalls.emplace_back(mib, chains, warm);
  for (double* unused : {mean, p50, p95, p99, line}) EXPECT_EQ(unused, nullptr);
  *efficiency = std::min(chains, 4);
}

// The workload probes: each output k of a call answers 10 * (k + 1), the
// turnaround 10 + its mode.
void FakeScattered(std::uint64_t, std::int32_t, std::int32_t, std::int32_t, std::uint64_t, std::int32_t, double,
                   double* a, double* b, double* c, double* d, std::int32_t* slowLocal, std::int32_t* slowScattered) {
  *a = 10, *b = 20, *c = 30, *d = 40, *slowLocal = 1, *slowScattered = 2;
}
void FakeStutter(std::uint64_t, std::int32_t, std::int32_t workers, std::int32_t, std::int32_t, std::int32_t, double* a,
                 double* b, double* c) {
  script.stutterWorkers = workers;
  *a = 10, *b = 20, *c = 30;
}
void FakeRefresh(std::uint64_t, std::int32_t, std::int32_t, std::int32_t, double* a, double* b) { *a = 10, *b = 20; }
double FakeTurnaround(std::uint64_t, std::int32_t mode, std::int32_t, std::int32_t) { return 10.0 + mode; }
void FakeGameBandwidth(std::uint64_t, std::int32_t, std::int32_t first, std::int32_t last, bool flush, double* read,
                       double* write, double* copy) {
  script.gameCpus = {first, last, flush};
  *read = 10, *write = 20, *copy = 30;
}

// One-way hand-over: median 10 x cpu + responder, 99th percentile twice that.
void FakePair(std::int32_t, std::int32_t cpu, std::int32_t responder, std::int32_t, double* median, double* p95,
              double* p99) {
  *median = 10.0 * cpu + responder;
  *p95 = *median;
  *p99 = 2 * *median;
}

template <typename Function>
void Put(ExportTable& table, const char* name, Function* f) {
  table.Set(name, reinterpret_cast<void*>(f));
}

class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    script = Script{};
    Put<decltype(TestGetTscFrequency)>(exports, "TestGetTscFrequency", &FakeFrequency);
    Put<decltype(GetProcessorCacheInfo)>(exports, "GetProcessorCacheInfo", &FakeCacheInfo);
    Put<decltype(MeasureLatency)>(exports, "MeasureLatency", &FakeLatency);
    Put<decltype(RunPingPongLatency)>(exports, "RunPingPongLatency", &FakePingPong);
    Put<decltype(FreeMatricesLatency)>(exports, "FreeMatricesLatency", &FakeFree);
    Put<decltype(MeasureMemoryBandwidthEx)>(exports, "MeasureMemoryBandwidthEx", &FakeBandwidth);
    Put<decltype(MeasureBankThrash)>(exports, "MeasureBankThrash", &FakeBankThrash);
    Put<decltype(MeasureLatencyHistogram)>(exports, "MeasureLatencyHistogram", &FakeSamples);
    Put<decltype(CalibrateStableThreshold)>(exports, "CalibrateStableThreshold", &FakeThreshold);
    Put<decltype(MeasureLatencyDistribution)>(exports, "MeasureLatencyDistribution", &FakeDistribution);
    Put<decltype(MeasureCrossCcdPingPong)>(exports, "MeasureCrossCcdPingPong", &FakePair);
    Put<decltype(MeasureMLP_Efficiency)>(exports, "MeasureMLP_Efficiency", &FakeMlp);
    Put<decltype(MeasureLocalScatteredPattern)>(exports, "MeasureLocalScatteredPattern", &FakeScattered);
    Put<decltype(MeasureGameSimStutter)>(exports, "MeasureGameSimStutter", &FakeStutter);
    Put<decltype(MeasureDramRefreshImpact)>(exports, "MeasureDramRefreshImpact", &FakeRefresh);
    Put<decltype(MeasureRwTurnaround)>(exports, "MeasureRwTurnaround", &FakeTurnaround);
    Put<decltype(GameLikeBandwidth)>(exports, "GameLikeBandwidth", &FakeGameBandwidth);
    exports.Bind(cpuplace, ExportsOf(ReportStages()));
    r.machine = ReadMachine();
    // The caches the stages plan their sizes from, fixed so that each size
    // follows from known figures: L2 1 MiB, L3 32 MiB.
    r.machine.caches = {{1, "data", 48 << 10, 64, 8}, {2, "unified", 1 << 20, 64, 8}, {3, "unified", 32 << 20, 64, 1}};
  }

  const report::Section* SectionOf(const std::string& id) const {
    for (const auto& s : r.sections) {
      if (s.id == id) return &s;
    }
    return nullptr;
  }
  std::string StatusOf(const std::string& name) const {
    for (const auto& s : r.stages) {
      if (s.name == name) return s.status + (s.note.empty() ? "" : ": " + s.note);
    }
    return "not run";
  }
  void Run() {
    StageContext ctx{settings, exports, r};
    RunStages(ReportStages(), ctx, [&](const Step& step) {
      if (!step.done) steps.emplace_back(step.name, step.round);
    });
  }

  Library cpuplace{L"cpuplace.dll"};
  ExportTable exports;
  ReportSettings settings = [] {
    ReportSettings s = SettingsFor(false);
    s.budgetSeconds = 0;  // the minimum rounds only
    s.limits = ReadProcessLimits();
    return s;
  }();
  report::Report r;
  std::vector<std::pair<std::string, int>> steps;  // as each began: the stage and its round (0: measured once)
};

TEST_F(ReportRun, EveryStageWithTheExactFiguresOfItsExports) {
  settings.cpu = 2;
  Run();
  const std::vector<Stage> stages = ReportStages();
  ASSERT_EQ(r.stages.size(), stages.size());
  for (std::size_t k = 0; k < stages.size(); ++k) {
    EXPECT_EQ(r.stages[k].name, stages[k].name);
    EXPECT_EQ(r.stages[k].status, "ok") << r.stages[k].name << ": " << r.stages[k].note;
    // A stage measured once is one step; the others one step per round.
    const auto taken =
        std::count_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == stages[k].name; });
    EXPECT_EQ(taken, stages[k].once ? 1 : settings.rounds) << stages[k].name;
  }
  EXPECT_EQ(r.seed, settings.seed);
  EXPECT_EQ(r.machine.tscHz, 3e9);
  ASSERT_NE(SectionOf("caches"), nullptr);
  EXPECT_EQ(SectionOf("caches")->figures[2].repetitions, std::vector<double>{33554432});

  // The ladder: powers of two up to four times L3, L2 and L3 themselves, and
  // a DRAM point (eight times L3, at least 256 MiB); passes enough for the
  // budget of loads (two million a round, 16,384 loads a MiB); seven rounds
  // each on the chosen processor with one seed.
  const report::Section* ladder = SectionOf("latency");
  ASSERT_NE(ladder, nullptr);
  const std::vector<std::uint64_t> sizes = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  ASSERT_EQ(ladder->figures.size(), sizes.size());
  ASSERT_EQ(script.latencyCalls.size(), 7 * sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    SCOPED_TRACE(sizes[k]);
    const report::Figure& f = ladder->figures[k];
    EXPECT_EQ(f.x, static_cast<double>(sizes[k]));
    EXPECT_EQ(f.id, "latency/" + std::to_string(sizes[k]) + "MiB");
    const report::Summary s = report::Summarise(f.repetitions);
    EXPECT_EQ(s.median, 10.0 * static_cast<double>(sizes[k]) + 1);
    EXPECT_EQ(s.max - s.min, 2);
    const auto& call = script.latencyCalls[k];
    EXPECT_EQ(std::get<1>(call), std::max<std::uint64_t>(1, (2u << 20) / (sizes[k] << 14)));
    EXPECT_EQ(std::get<2>(call), 2);
    EXPECT_EQ(std::get<3>(call), 1);
  }

  // The matrix: per pair the median of seven rounds (0 to 6 added), each round's matrices freed.
  const report::Section* c2c = SectionOf("c2c");
  ASSERT_NE(c2c, nullptr);
  EXPECT_EQ(script.pingPongCalls, 7);
  EXPECT_EQ(script.freed, 6 * 7);
  EXPECT_EQ(c2c->matrix.at(0, 2), 53);
  EXPECT_EQ(c2c->matrix.at(3, 1), 63);
  EXPECT_EQ(c2c->matrix.at(0, 1), 303);
  EXPECT_EQ(c2c->matrix.at(2, 2), 0);
  ASSERT_EQ(c2c->figures.size(), 3u + 6u);
  EXPECT_EQ(c2c->figures[0].repetitions, (std::vector<double>{50, 51, 52, 53, 54, 55, 56}));  // nearest of each round
  EXPECT_EQ(c2c->figures[2].repetitions, (std::vector<double>{300, 301, 302, 303, 304, 305, 306}));  // farthest
  // Then every pair by its two cores, 0-1, 0-2, 0-3, 1-2, 1-3, 2-3: per round, both directions averaged.
  const std::vector<std::string>& cores = c2c->matrix.labels;
  ASSERT_EQ(cores.size(), 4u);
  EXPECT_EQ(c2c->figures[3].id, report::ids::CorePairId(cores[0], cores[1]));
  EXPECT_EQ(c2c->figures[3].repetitions, (std::vector<double>{300, 301, 302, 303, 304, 305, 306}));
  EXPECT_EQ(c2c->figures[4].id, report::ids::CorePairId(cores[0], cores[2]));
  EXPECT_EQ(c2c->figures[4].defines, (report::Definition{{"pair", cores[0] + "-" + cores[2]}}));
  EXPECT_EQ(c2c->figures[4].repetitions, (std::vector<double>{50, 51, 52, 53, 54, 55, 56}));
  EXPECT_EQ(c2c->figures[7].id, report::ids::CorePairId(cores[1], cores[3]));
  EXPECT_EQ(c2c->figures[7].repetitions, (std::vector<double>{60, 61, 62, 63, 64, 65, 66}));

  // The hand-over of the matrix's nearest pair (0, 2) and its first farthest (0, 1), as round 1 found them.
  const report::Section* pairs = SectionOf("pairs");
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->figures.size(), 4u);
  EXPECT_EQ(pairs->figures[0].repetitions, std::vector<double>(7, 2));
  EXPECT_EQ(pairs->figures[0].label, "nearest 0-2, median");
  EXPECT_EQ(pairs->figures[3].repetitions, std::vector<double>(7, 2));
  EXPECT_EQ(pairs->figures[2].label, "farthest 0-1, median");

  const report::Section* sets = SectionOf("cpusets");
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->table.rows.size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));

  // The real cpuplace.dll lists this very thread among probe's own.
  const report::Section* threads = SectionOf("threads");
  ASSERT_NE(threads, nullptr);
  const auto& rows = threads->table.rows;
  EXPECT_EQ(threads->figures[0].repetitions, std::vector<double>{static_cast<double>(rows.size())});
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::vector<std::string>& row) {
    return row[0] == std::to_string(GetCurrentThreadId());
  }));
  ASSERT_NE(SectionOf("usage"), nullptr);
}

TEST_F(ReportRun, BandwidthFiguresComeFromTheirOwnCallAndOutput) {
  settings.cpu = 3;
  Run();
  const report::Section* bw = SectionOf("bandwidth");
  ASSERT_NE(bw, nullptr);
  const std::pair<const char*, double> expected[] = {{"bandwidth/read", 1},
                                                     {"bandwidth/write", 2},
                                                     {"bandwidth/copy", 3},
                                                     {"bandwidth/readFlushed", 111},
                                                     {"bandwidth/writeNonTemporal", 112},
                                                     {"bandwidth/copyNonTemporal", 113}};
  ASSERT_EQ(bw->figures.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(bw->figures[k].id, expected[k].first);
    EXPECT_EQ(bw->figures[k].repetitions, std::vector<double>(7, expected[k].second)) << expected[k].first;
  }
  // Two buffers of the DRAM size (four times L3, at least 128 MiB), passes enough for 1 GiB a phase and round.
  const std::uint64_t mib = 128;
  ASSERT_EQ(script.bandwidthCalls.size(), 14u);
  EXPECT_EQ(script.bandwidthCalls[0], std::make_tuple(mib, static_cast<std::int32_t>((1024 + mib - 1) / mib), 3));
  const report::Section* thrash = SectionOf("bankthrash");
  ASSERT_NE(thrash, nullptr);
  EXPECT_EQ(thrash->figures[0].repetitions, std::vector<double>(7, 238.5));
  EXPECT_EQ(thrash->figures[1].repetitions, std::vector<double>(7, 0.25));
}

// Two runs bin alike whatever they found: the samples are counted in
// quarter-nanosecond bins from 0 to 10 us and merged into 40 logarithmic
// bins from 1 ns to 10 us.
TEST_F(ReportRun, TheDistributionOnTheFixedGrid) {
  Run();
  EXPECT_EQ(script.histogramRange, std::make_pair(0.0, 10000.0));
  EXPECT_EQ(script.histogramBins, 40000);
  const report::Section* bins = SectionOf("distribution/histogram");
  ASSERT_NE(bins, nullptr);
  ASSERT_EQ(bins->figures.size(), 40u);
  // The first and the last bin count everything beyond them, and say so.
  EXPECT_EQ(bins->figures[0].label, "under 1.25 ns (open)");
  EXPECT_EQ(bins->figures[0].openEnded, "below");
  EXPECT_EQ(bins->figures[39].label, "7943.25 ns and over (open)");
  EXPECT_EQ(bins->figures[39].openEnded, "above");
  ASSERT_EQ(bins->marks.size(), 2u);
  EXPECT_EQ(bins->marks[0].x, 1.25);
  EXPECT_EQ(bins->marks[1].x, 7943.25);
  // 100 ns falls into [100, 126): 10^2 and 10^2.1 on quarter nanoseconds.
  const report::Figure& at100 = bins->figures[20];
  EXPECT_EQ(at100.label, "100-126 ns");
  const report::Definition edges(at100.defines.end() - 2, at100.defines.end());
  EXPECT_EQ(edges, (report::Definition{{"fromNs", "100"}, {"toNs", "126"}}));
  EXPECT_EQ(at100.repetitions, std::vector<double>(7, 50000));
  EXPECT_EQ(bins->figures[19].repetitions, std::vector<double>(7, 0));
  EXPECT_EQ(bins->figures[21].repetitions, std::vector<double>(7, 0));
  // The threshold from the ladder's first round: twice its last point's first reading.
  const report::Section* distribution = SectionOf("distribution");
  ASSERT_NE(distribution, nullptr);
  const report::Section* ladder = SectionOf("latency");
  ASSERT_NE(ladder, nullptr);
  const double threshold = 2 * ladder->figures.back().repetitions.front();
  EXPECT_EQ(distribution->figures[3].defines.back(),
            std::make_pair(std::string("thresholdNs"), std::to_string(static_cast<int>(threshold))));
  const report::Section* samples = SectionOf("samples");
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples->figures[0].repetitions, std::vector<double>(7, 100));
  EXPECT_EQ(samples->figures[3].repetitions, std::vector<double>(7, 105));
}

// The calibration's figure is the export's frequency in hertz, and each
// stage's seconds are seconds, in the record, the progress line and the file:
// the run's clock stands still but for 1.5 s in the first stage and 0.25 s in
// the second.
TEST_F(ReportRun, FrequencyInHertzAndStageTimesInSeconds) {
  double now = 10.0;
  std::vector<Stage> stages;
  for (const Stage& s : ReportStages()) {
    if (s.name != "calibration" && s.name != "caches") continue;
    const double spent = s.name == "calibration" ? 1.5 : 0.25;
    Stage timed = s;
    timed.setup = [setup = s.setup, spent, &now](StageContext& ctx) {
      StageRounds rounds = setup(ctx);
      now += spent;
      return rounds;
    };
    stages.push_back(timed);
  }
  ASSERT_EQ(stages.size(), 2u);
  StageContext ctx{settings, exports, r};
  ctx.clock = [&now] { return now; };
  std::vector<double> heard;
  RunStages(stages, ctx, [&](const Step& step) {
    if (step.done) heard.push_back(step.seconds);
  });
  EXPECT_EQ(heard, (std::vector<double>{1.5, 0.25}));

  const nlohmann::json file = nlohmann::json::parse(report::WriteReportJson(r));
  ASSERT_EQ(file.at("stages").size(), 2u);
  EXPECT_EQ(file.at("stages")[0].at("seconds").get<double>(), 1.5);
  EXPECT_EQ(file.at("stages")[1].at("seconds").get<double>(), 0.25);
  EXPECT_EQ(file.at("machine").at("tscHz").get<double>(), 3e9);
  const nlohmann::json& calibration = file.at("sections")[0];
  ASSERT_EQ(calibration.at("id"), "calibration");
  const nlohmann::json& tsc = calibration.at("figures")[0];
  EXPECT_EQ(tsc.at("id"), "calibration/tscHz");
  EXPECT_EQ(tsc.at("unit"), "Hz");
  EXPECT_EQ(tsc.at("repetitions"), (nlohmann::json{3e9}));
  EXPECT_EQ(tsc.at("median").get<double>(), 3e9);
}

TEST_F(ReportRun, AMissingExportSkipsOnlyItsStage) {
  ExportTable partial;
  for (const std::string& name : ExportsOf(ReportStages())) {
    if (name != "RunPingPongLatency" && exports.Has(name)) partial.Set(name, exports.Find<void>(name));
  }
  exports = partial;
  Run();
  EXPECT_EQ(StatusOf("c2c"), "skipped: no export RunPingPongLatency");
  EXPECT_EQ(SectionOf("c2c"), nullptr);
  EXPECT_EQ(script.pingPongCalls, 0);
  EXPECT_EQ(StatusOf("latency"), "ok");
  EXPECT_EQ(StatusOf("cpusets"), "ok");
}

TEST_F(ReportRun, AStageThatRaisesFailsAloneAndTheRunGoesOn) {
  script.latencyRaises = true;
  Run();
  EXPECT_EQ(StatusOf("latency"), "failed: chain lost");
  EXPECT_EQ(SectionOf("latency"), nullptr);
  EXPECT_EQ(StatusOf("c2c"), "ok");
  EXPECT_EQ(StatusOf("cpusets"), "ok");
}

TEST_F(ReportRun, TheParallelismCurveHasAPointPerChainCount) {
  Run();
  const report::Section* mlp = SectionOf("mlp");
  ASSERT_NE(mlp, nullptr);
  const double counts[] = {1, 2, 4, 8, 12, 16, 24, 32};
  ASSERT_EQ(mlp->figures.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(mlp->figures[k].x, counts[k]);
    EXPECT_EQ(mlp->figures[k].repetitions,
              std::vector<double>(static_cast<std::size_t>(settings.rounds), std::min(counts[k], 4.0)));
  }
  // Cold, over twice the last-level cache.
  const std::uint64_t mib = 64;
  ASSERT_FALSE(script.mlpCalls.empty());
  EXPECT_EQ(script.mlpCalls[0], std::make_tuple(mib, 1, false));
}

TEST_F(ReportRun, WorkloadFiguresComeFromTheirOwnOutputs) {
  Run();
  struct Row {
    const char* section;
    std::vector<double> values;  // each figure's repetitions, in order
  } const rows[] = {
      {"scattered", {10, 20, 30, 40}}, {"stutter", {10, 20, 30}},       {"refresh", {10, 20}},
      {"turnaround", {10, 11, 12}},    {"gamebandwidth", {10, 20, 30}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.section);
    const report::Section* s = SectionOf(row.section);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->figures.size(), row.values.size());
    for (std::size_t k = 0; k < row.values.size(); ++k) {
      EXPECT_EQ(s->figures[k].repetitions,
                std::vector<double>(static_cast<std::size_t>(settings.rounds), row.values[k]));
    }
  }
  // Every processor of the machine, up to 64, flushed before reading; three workers beside the frame.
  const auto processors = static_cast<std::int32_t>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  EXPECT_EQ(script.gameCpus, std::make_tuple(0, std::min(processors, 64) - 1, true));
  EXPECT_EQ(script.stutterWorkers, std::min(processors - 1, 3));
}

// A process kept to some processors spreads its threads over those only: the
// game-like bandwidth ends at the highest, the frame gets a worker for each
// of the others, at most three; the figures' definitions say so.
TEST_F(ReportRun, ThreadsKeepToTheProcessorsTheProcessMayUse) {
  struct Case {
    std::uint64_t affinity;
    std::int32_t last, workers;
  } const cases[] = {{(1u << 2) | (1u << 5), 5, 1}, {1u << 3, 3, 0}, {0xF0F0, 15, 3}};
  const report::Machine machine = r.machine;
  const auto defined = [&](const char* section, const char* name) {
    const report::Section* s = SectionOf(section);
    if (s == nullptr || s->figures.empty()) return std::string("no section");
    for (const auto& [key, value] : s->figures[0].defines) {
      if (key == name) return value;
    }
    return std::string("not defined");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.affinity);
    settings.limits = {.logicalProcessors = 80, .groups = 2, .affinityMask = c.affinity};
    r = {};
    r.machine = machine;
    Run();
    EXPECT_EQ(std::get<1>(script.gameCpus), c.last);
    EXPECT_EQ(script.stutterWorkers, c.workers);
    EXPECT_EQ(defined("stutter", "workers"), std::to_string(c.workers));
    EXPECT_EQ(defined("gamebandwidth", "processors"), "0-" + std::to_string(c.last));
  }
}

// 10, 12, 11, 10, 12, 11, 10 at 1 MiB: the best majority (four of seven)
// spans 1 / 10, over the 5 % threshold; 20, 22, 21, ... at 2 MiB: 1 / 20, within it.
TEST_F(ReportRun, EachFigureIsJudgedStableOrNoisyAgainstItsThreshold) {
  Run();
  const report::Section* ladder = SectionOf("latency");
  ASSERT_NE(ladder, nullptr);
  EXPECT_EQ(report::StabilityOf(ladder->figures[0]), report::Stability::kNoisy);
  EXPECT_EQ(report::StabilityOf(ladder->figures[1]), report::Stability::kStable);
  // 1 MiB is L2's own size: the point says it sits on that cache's edge; 2 MiB sits on none.
  EXPECT_EQ(ladder->figures[0].defines,
            (report::Definition{{"cpu", "0"}, {"sizeMiB", "1"}, {"seed", "1"}, {"cacheEdge", "L2"}}));
  EXPECT_EQ(ladder->figures[1].defines, (report::Definition{{"cpu", "0"}, {"sizeMiB", "2"}, {"seed", "1"}}));
  EXPECT_EQ(ladder->figures[5].defines.back(), std::make_pair(std::string("cacheEdge"), std::string("L3")));
  // No budget: the minimum rounds, and the page lists what did not settle.
  EXPECT_EQ(ladder->figures[0].repetitions.size(), 7u);
  const auto unsettled = report::UnsettledFigures(r);
  ASSERT_FALSE(unsettled.empty());
  EXPECT_EQ(unsettled[0]->id, "latency/1MiB");
  // Under Wine the snapshot's total usage is not a figure, and says why.
  const report::Section* usage = SectionOf("usage");
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(report::StabilityOf(usage->figures[0]),
            r.machine.wine ? report::Stability::kNotAvailable : report::Stability::kStable);
}

// A clock that moves only when a scripted stage says so.
double scriptedNow = 0;
double ScriptedClock() { return scriptedNow; }

// A stage of the script: each round takes `seconds` on the scripted clock,
// notes its name and adds the next of `values` to its one figure.
struct ScriptedStage {
  std::string name;
  double estimate = 1, seconds = 1;
  std::vector<double> values = {100};
  std::vector<std::string> after;
  bool once = false;
};

Stage Scripted(const ScriptedStage& s, std::vector<std::string>& log) {
  return {.name = s.name,
          .after = s.after,
          .once = s.once,
          .estimate = [e = s.estimate](const StageContext&) { return e; },
          .setup =
              [s, &log](StageContext&) {
                report::Section section{.id = s.name};
                section.figures.push_back({.id = s.name + "/f", .unit = "ns", .better = report::Better::kLower});
                StageRounds r{.sections = {section}, .settle = {s.name + "/f"}};
                auto round = [s, &log](StageRounds& self) {
                  std::vector<double>& taken = self.sections[0].figures[0].repetitions;
                  taken.push_back(s.values[taken.size() % s.values.size()]);
                  log.push_back(s.name);
                  scriptedNow += s.seconds;
                };
                if (s.once) {
                  round(r);
                } else {
                  r.round = round;
                }
                return r;
              }};
}

struct ScriptedRun {
  ReportSettings settings = SettingsFor(true);
  ExportTable none;
  report::Report r;
  std::vector<std::string> log;
  std::vector<Step> steps;

  void Go(const std::vector<ScriptedStage>& plan) {
    std::vector<Stage> stages;
    for (const ScriptedStage& s : plan) stages.push_back(Scripted(s, log));
    scriptedNow = 0;
    StageContext ctx{settings, none, r, ScriptedClock};
    RunStages(stages, ctx, [&](const Step& step) { steps.push_back(step); });
  }
};

// Seed 7 shuffles four stages into a d b c, then b c a d, then d b c a (the
// orders std::mt19937(7) and the shuffle's rule give, worked out by hand
// from their definitions); in round 1 d reads b, so it moves to after b.
TEST(RunStages, EveryStageOncePerRoundInTheOrderTheSeedDraws) {
  ScriptedRun run;
  run.settings.seed = 7;
  run.settings.rounds = run.settings.maxRounds = 3;
  run.Go({{.name = "first", .once = true}, {.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "d", .after = {"b"}}});
  EXPECT_EQ(run.log, (std::vector<std::string>{"first", "a", "b", "d", "c", "b", "c", "a", "d", "d", "b", "c", "a"}));
  // The report keeps the stages and their sections in list order, whatever the order of the rounds.
  ASSERT_EQ(run.r.sections.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(run.r.sections[k].id, (std::vector<std::string>{"first", "a", "b", "c", "d"})[k]);
    EXPECT_EQ(run.r.stages[k].name, run.r.sections[k].id);
    EXPECT_EQ(run.r.sections[k].figures[0].repetitions.size(), k == 0 ? 1u : 3u);
    EXPECT_EQ(run.r.stages[k].seconds, k == 0 ? 1 : 3);
  }
  EXPECT_EQ(run.r.seed, 7u);
  EXPECT_EQ(run.r.minRepetitions, 3);
  // Another seed, another order of the same rounds.
  ScriptedRun other;
  other.settings.seed = 11;
  other.settings.rounds = other.settings.maxRounds = 3;
  other.Go({{.name = "first", .once = true}, {.name = "a"}, {.name = "b"}, {.name = "c"}, {.name = "d"}});
  EXPECT_EQ(other.log, (std::vector<std::string>{"first", "d", "b", "a", "c", "a", "b", "c", "d", "c", "d", "a", "b"}));
}

// Five rounds at least with --quick, at most eight: a figure still noisy
// takes more while another round, as long as its last, ends within the
// budget. Each round takes 1 s.
TEST(RunStages, ExtraRoundsForUnsettledFiguresWithinTheBudget) {
  struct Case {
    const char* what;
    std::vector<double> values;
    double budget;
    std::size_t rounds;
  } const cases[] = {
      {"stable at once", {100, 101}, 100, 5},
      // 100 100 200 200 300 is noisy; two more 100s make four of seven agree.
      {"settles after seven", {100, 200, 100, 200, 300, 100, 100, 500}, 100, 7},
      {"never settles: the maximum", {100, 200, 300, 400, 500, 600, 700, 800, 900}, 100, 8},
      // Five rounds end at 5 s; the sixth ends at 6 s, the seventh would at 7 s.
      {"never settles: the budget", {100, 200, 300, 400, 500, 600, 700, 800}, 6.5, 6},
      {"the minimum even past the budget", {100, 200, 300}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun run;
    run.settings.budgetSeconds = c.budget;
    ASSERT_EQ(run.settings.rounds, 5);
    ASSERT_EQ(run.settings.maxRounds, 8);
    run.Go({{.name = "f", .values = c.values}});
    ASSERT_EQ(run.r.sections.size(), 1u);
    EXPECT_EQ(run.r.sections[0].figures[0].repetitions.size(), c.rounds);
    EXPECT_EQ(run.steps.back().round, static_cast<int>(c.rounds));
  }
}

// The time left as each step begins: a (measured once) takes twice its 1 s,
// which says nothing of the rounds; b's first round (3 s against 2 s) scales
// c's first, then each stage's own rounds (3 s and 4 s) set its later ones.
// Seed 7 orders two stages b c, then c b.
TEST(RunStages, TheTimeLeftFromTheEstimatesThenFromTheRoundsTaken) {
  ScriptedRun run;
  run.settings.seed = 7;
  run.settings.rounds = run.settings.maxRounds = 2;
  run.Go({{.name = "a", .estimate = 1, .seconds = 2, .once = true},
          {.name = "b", .estimate = 2, .seconds = 3},
          {.name = "c", .estimate = 4, .seconds = 4}});
  std::vector<std::pair<std::string, double>> left, expected;
  for (const Step& s : run.steps) {
    if (!s.done) left.emplace_back(s.name, s.left), expected.emplace_back(s.name, s.expected);
  }
  // Truly left at each: 16, 14, 11, 7, 3 s.
  EXPECT_EQ(left, (std::vector<std::pair<std::string, double>>{
                      {"a", 1 + 2 + 4 + 4 + 2},  // the estimates as they stand
                      {"b", 2 + 4 + 4 + 2},      // a, measured once, says nothing of the rounds
                      {"c", 6 + 6 + 3},          // b's round took 1.5 times its estimate: c's at 1.5 times theirs
                      {"c", 4 + 3},              // each stage's next round as its rounds so far
                      {"b", 3}}));
  EXPECT_EQ(expected, (std::vector<std::pair<std::string, double>>{{"a", 1}, {"b", 2}, {"c", 6}, {"c", 4}, {"b", 3}}));
}

// With figures still noisy, the time left takes in the extra rounds they
// would take, as far as the budget goes: the run ends at its budget.
TEST(RunStages, TheTimeLeftTakesInTheExtraRoundsUpToTheBudget) {
  ScriptedRun run;
  run.settings.seed = 7;
  run.settings.budgetSeconds = 7.5;
  run.Go({{.name = "f", .estimate = 1, .seconds = 1, .values = {100, 200, 300, 400, 500, 600, 700, 800}}});
  ASSERT_EQ(run.r.sections[0].figures[0].repetitions.size(), 7u);
  std::vector<double> left;
  for (const Step& s : run.steps) {
    if (!s.done) left.push_back(s.left);
  }
  // Rounds 1 and 2: not yet known to settle, so counted with its extra rounds; from round 3 on,
  // noisy. Either way the minimum's rest, then the rounds that end within the budget (7.5 s): the
  // seconds truly left, 7 down to 1.
  EXPECT_EQ(left, (std::vector<double>{7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(scriptedNow, 7);

  // A figure that turns out stable: the first two rounds count the extra rounds it does not take (at
  // most up to the budget); from its second round on, only the minimum's rest.
  ScriptedRun stable;
  stable.settings.budgetSeconds = 7.5;
  stable.Go({{.name = "f", .estimate = 1, .seconds = 1, .values = {100, 101}}});
  left.clear();
  for (const Step& s : stable.steps) {
    if (!s.done) left.push_back(s.left);
  }
  EXPECT_EQ(left, (std::vector<double>{7, 6, 3, 2, 1}));
  EXPECT_EQ(scriptedNow, 5);
}

TEST(RunStages, ExportsAndFailuresOfTheStagesThatNeedThem) {
  ScriptedRun run;
  run.settings.rounds = run.settings.maxRounds = 3;
  std::vector<std::string> log;
  Stage missing = Scripted({.name = "missing"}, log);
  missing.needs = {"NoSuchExport"};
  Stage failing = Scripted({.name = "failing"}, log);
  failing.setup = [&log](StageContext&) {
    return StageRounds{.sections = {report::Section{.id = "failing"}}, .round = [&log](StageRounds& self) {
                         log.push_back("failing");
                         if (self.sections[0].figures.size() == 1) throw std::runtime_error("lost at round 2");
                         self.sections[0].figures.push_back({.id = "x", .repetitions = {1}});
                       }};
  };
  StageContext ctx{run.settings, run.none, run.r, ScriptedClock};
  RunStages({missing, failing, Scripted({.name = "fine"}, log)}, ctx, [](const Step&) {});
  ASSERT_EQ(run.r.stages.size(), 3u);
  EXPECT_EQ(run.r.stages[0].status + ": " + run.r.stages[0].note, "skipped: no export NoSuchExport");
  EXPECT_EQ(run.r.stages[1].status + ": " + run.r.stages[1].note, "failed: lost at round 2");
  EXPECT_EQ(run.r.stages[2].status, "ok");
  // The failed stage took no third round and left no section.
  EXPECT_EQ(std::count(log.begin(), log.end(), "failing"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "fine"), 3);
  ASSERT_EQ(run.r.sections.size(), 1u);
  EXPECT_EQ(run.r.sections[0].id, "fine");
}

// Processor times in seconds of all processors together: 15 processors, a
// 1 s wait, then a 10 s run in which this process used 20 s of processor time.
struct ScriptedBusy {
  std::vector<report::ProcessorTimes> readings;
  std::size_t next = 0;
  double waited = 0;
  BusySource Source() {
    return {"scripted", [this] { return readings.at(next++); }, [this](double s) { waited += s; }};
  }
};

TEST(RunMeasured, OtherWorkBeforeAndDuringTheRunFromTheSystemsBusyTime) {
  struct Case {
    const char* what;
    std::vector<report::ProcessorTimes> readings;
    bool available;
    double before, during;
    bool busy;
  } const cases[] = {
      {"quiet", {{true, 100, 1000, 5, 0}, {true, 100.75, 1015, 5, 1}, {true, 122.25, 1165, 25, 11}}, true, 5, 1, false},
      // 3 of 15 processor-seconds of other work in the wait: 20 %.
      {"busy before", {{true, 100, 1000, 5, 0}, {true, 103, 1015, 5, 1}, {true, 123, 1165, 25, 11}}, true, 20, 0, true},
      // The run's own 20 s are not other work; 15 s more are: 10 % of 150.
      {"busy during", {{true, 100, 1000, 5, 0}, {true, 100, 1015, 5, 1}, {true, 135, 1165, 25, 11}}, true, 0, 10, true},
      // What Wine's stand-in may give: no time passes for the system.
      {"no system time", {{true, 0, 0, 5}, {true, 0, 0, 5}, {true, 0, 0, 25}}, false, 0, 0, false},
      {"no reading", {{false, 0, 0, 0}, {false, 0, 0, 0}, {false, 0, 0, 0}}, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedBusy times{c.readings};
    ReportSettings settings = SettingsFor(true);
    ExportTable none;
    report::Report r;
    StageContext ctx{settings, none, r};
    RunMeasured(
        {}, ctx, [](const Step&) {}, times.Source(), 1.0);
    EXPECT_EQ(times.next, 3u);
    EXPECT_EQ(times.waited, 1.0);
    EXPECT_EQ(r.busy.available, c.available);
    EXPECT_DOUBLE_EQ(r.busy.beforePercent, c.before);
    EXPECT_DOUBLE_EQ(r.busy.duringPercent, c.during);
    EXPECT_EQ(report::IsBusy(r.busy), c.busy);
    if (c.available) {
      EXPECT_EQ(r.busy.beforeSeconds, 1);
      EXPECT_EQ(r.busy.duringSeconds, 10);
    }
    const auto warnings = report::Warnings(r);
    const bool warned = !warnings.empty() && warnings[0].rfind("The machine was busy", 0) == 0;
    EXPECT_EQ(warned, c.busy);
    if (!c.available) {
      EXPECT_EQ(r.busy.note.rfind("not available on this platform", 0), 0u) << r.busy.note;
    }
  }
}

// The system's own busy time, read here: all processors' time advances with
// the wall clock (seconds, not 100-ns units), or the platform has none.
TEST(SystemBusySource, TotalTimeIsEveryProcessorsWallTime) {
  const BusySource source = SystemBusySource();
  const report::ProcessorTimes a = source.read();
  const auto start = std::chrono::steady_clock::now();
  source.wait(0.5);
  const report::ProcessorTimes b = source.read();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!a.available || b.total == a.total) GTEST_SKIP() << "the system reports no processor times here";
  const double processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  EXPECT_NEAR((b.total - a.total) / (processors * wall), 1.0, 0.2);
  EXPECT_GE(b.busy - a.busy, 0);
  EXPECT_LE(b.busy - a.busy, b.total - a.total);
  EXPECT_GE(b.own, a.own);
}

TEST_F(ReportRun, TheHeadlineFromTheStagesFigures) {
  Run();
  std::map<std::string, report::HeadlineItem> items;
  for (const report::HeadlineItem& h : report::Headline(r)) items[h.name] = h;
  const report::Section* ladder = SectionOf("latency");
  ASSERT_NE(ladder, nullptr);
  const report::HeadlineItem& dram = items.at("DRAM latency");
  EXPECT_EQ(dram.figureId, ladder->figures.back().id);
  EXPECT_EQ(dram.value, 10 * ladder->figures.back().x + 1);
  // L2's only point (1 MiB) is its edge: no latency of L2 rests on it.
  EXPECT_FALSE(items.at("L2 latency").available);
  EXPECT_EQ(items.at("L3 latency (32 MiB)").figureId, "latency/4MiB");
  EXPECT_EQ(items.at("bandwidth, one thread").value, 1);
  EXPECT_EQ(items.at("bandwidth, every processor").value, 10);
  EXPECT_EQ(items.at("nearest core pair").value, 53);  // the median of seven rounds, 50 to 56
  EXPECT_EQ(items.at("nearest core pair").text, "53 ns round trip, processors 0-2");
  EXPECT_EQ(items.at("farthest core pair").value, 303);
  // min(chains, 4): flat from 4 chains on.
  EXPECT_EQ(items.at("memory-level parallelism").value, 4);
  EXPECT_EQ(items.at("memory-level parallelism").figureId, "mlp/efficiency4");
  EXPECT_EQ(items.at("stutter under load").value, 20);
  EXPECT_EQ(items.at("stutter under load").verdict, "stable");
}

}  // namespace
}  // namespace probe
