#include "report_run.h"

#include <algorithm>
#include <exception>
#include <random>

#include "rounds.h"
#include "run_plan.h"

namespace probe {

ReportSettings SettingsFor(bool quick) {
  ReportSettings s;
  s.quick = quick;
  s.ladderLoadBudget = quick ? report::kLadderLoadBudget / 8 : report::kLadderLoadBudget / 2;
  s.c2cWarmup = quick ? 50 : 300;
  s.c2cSamples = quick ? 500 : 3000;
  s.rounds = quick ? 5 : 7;
  s.maxRounds = quick ? 8 : 12;
  s.budgetSeconds = DefaultBudgetSeconds(quick);
  return s;
}

double DefaultBudgetSeconds(bool quick) { return quick ? 24 : 170; }

std::uint64_t DramMiBOf(const StageContext& ctx) { return report::DramMiB(LastLevelBytes(ctx.report.machine)); }

const report::Section* SectionSoFar(const StageContext& ctx, const std::string& id) {
  if (ctx.running != nullptr) {
    for (const StageRounds& r : *ctx.running) {
      for (const report::Section& s : r.sections) {
        if (s.id == id) return &s;
      }
    }
  }
  for (const report::Section& s : ctx.report.sections) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

report::Definition OnCpu(const StageContext& ctx, report::Definition more) {
  more.insert(more.begin(), {"cpu", std::to_string(ctx.settings.cpu)});
  return more;
}

report::Figure* FigureIn(StageRounds& r, const std::string& id) {
  for (report::Section& s : r.sections) {
    for (report::Figure& f : s.figures) {
      if (f.id == id) return &f;
    }
  }
  return nullptr;
}

std::vector<Stage> ReportStages(bool quick) {
  std::vector<Stage> all = {CalibrationStage(),  CacheStage(),     LatencyStage(),    CoreToCoreStage(),
                            CrossPairStage(),    BandwidthStage(), MlpStage(),        SampleStatisticsStage(),
                            DistributionStage(), ScatteredStage(), StutterStage(),    GameBandwidthStage(),
                            BankThrashStage(),   RefreshStage(),   TurnaroundStage(), CpuSetStage(),
                            ThreadStage(),       UsageStage()};
  if (quick) {
    std::erase_if(all, [](const Stage& s) {
      return s.name == "bankthrash" || s.name == "refresh" || s.name == "turnaround" || s.name == "samples";
    });
  }
  return all;
}

std::vector<std::string> ExportsOf(const std::vector<Stage>& stages) {
  std::vector<std::string> names;
  for (const Stage& s : stages) {
    for (const std::string& n : s.needs) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
  }
  return names;
}

namespace {

// Runs `body` and records what it raised as the stage's failure; true when it returned.
template <typename Body>
bool Guarded(report::StageRecord& record, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    record.note = e.what();
  } catch (...) {
    record.note = "an exception that is not a std::exception";
  }
  record.status = "failed";
  return false;
}

bool Noisy(StageRounds& r) {
  return std::any_of(r.settle.begin(), r.settle.end(), [&](const std::string& id) {
    const report::Figure* f = FigureIn(r, id);
    return f != nullptr && report::StabilityOf(*f) == report::Stability::kNoisy;
  });
}

// The run's state: per stage its record, what its setup handed over and the
// seconds of each round taken; the plan of the minimum rounds, and the
// seconds of its steps so far.
class Run {
 public:
  Run(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener)
      : stages_(stages), ctx_(ctx), listener_(listener), engine_(ctx.settings.seed) {
    running_.resize(stages.size());
    records_.resize(stages.size());
    roundSeconds_.resize(stages.size());
    ctx.running = &running_;
    for (std::size_t k = 0; k < stages.size(); ++k) {
      records_[k] = {.name = stages[k].name, .status = "ok"};
      estimates_.push_back(std::max(0.0, stages[k].estimate(ctx)));
      (stages[k].once ? once_ : measuring_).push_back(k);
    }
  }
  ~Run() { ctx_.running = nullptr; }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void All() {
    const ReportSettings& s = ctx_.settings;
    start_ = ctx_.clock();
    // Every round's order is drawn before the first, so that the progress line knows the steps ahead.
    std::vector<std::vector<std::size_t>> rounds;
    for (int round = 1; round <= s.rounds; ++round) rounds.push_back(Ordered(measuring_));
    if (!rounds.empty()) rounds[0] = AfterWhatTheyRead(rounds[0]);
    for (std::size_t k : once_) plan_.push_back({.stage = k, .round = false, .estimate = estimates_[k]});
    for (const std::vector<std::size_t>& order : rounds) {
      for (std::size_t k : order) plan_.push_back({.stage = k, .round = true, .estimate = estimates_[k]});
    }

    for (std::size_t k = 0; k < stages_.size(); ++k) Setup(k);
    for (int round = 1; round <= s.rounds; ++round) {
      for (std::size_t k : rounds[static_cast<std::size_t>(round - 1)]) TakeRound(k, round);
    }
    // The rounds figures still need to settle, in shuffled order while they fit in the budget.
    for (int round = s.rounds + 1; round <= s.maxRounds; ++round) {
      std::vector<std::size_t> unsettled;
      for (std::size_t k : measuring_) {
        if (Active(k) && Noisy(running_[k]) && Fits(k)) unsettled.push_back(k);
      }
      if (unsettled.empty()) break;
      for (std::size_t k : Ordered(unsettled)) {
        if (Fits(k)) TakeRound(k, round);
      }
    }
    for (std::size_t k = 0; k < stages_.size(); ++k) {
      if (Active(k) && running_[k].finish) {
        const double at = ctx_.clock();
        Guarded(records_[k], [&] { running_[k].finish(running_[k]); });
        records_[k].seconds += ctx_.clock() - at;
      }
    }
    ctx_.report.stages.insert(ctx_.report.stages.end(), records_.begin(), records_.end());
    for (std::size_t k = 0; k < stages_.size(); ++k) {
      if (!Active(k)) continue;
      for (report::Section& section : running_[k].sections) ctx_.report.sections.push_back(std::move(section));
    }
  }

 private:
  bool Active(std::size_t k) const { return records_[k].status == "ok"; }

  // Another round of stage k, as long as its last, still ends within the budget.
  bool Fits(std::size_t k) const {
    return !roundSeconds_[k].empty() && ctx_.clock() + roundSeconds_[k].back() <= start_ + ctx_.settings.budgetSeconds;
  }

  void Setup(std::size_t k) {
    const Stage& stage = stages_[k];
    const auto missing = std::find_if(stage.needs.begin(), stage.needs.end(),
                                      [&](const std::string& n) { return !ctx_.exports.Has(n); });
    if (missing != stage.needs.end()) {
      records_[k].status = "skipped";
      records_[k].note = "no export " + *missing;
      Drop(k);
      return;
    }
    const double at = ctx_.clock();
    if (stage.once) Begin(k, 0);
    Guarded(records_[k], [&] { running_[k] = stage.setup(ctx_); });
    const double seconds = ctx_.clock() - at;
    records_[k].seconds += seconds;
    if (stage.once) End(k, 0, seconds);
    if (!Active(k)) Drop(k);
  }

  void TakeRound(std::size_t k, int round) {
    if (!Active(k) || !running_[k].round) return;
    const double at = ctx_.clock();
    Begin(k, round);
    Guarded(records_[k], [&] { running_[k].round(running_[k]); });
    const double seconds = ctx_.clock() - at;
    records_[k].seconds += seconds;
    roundSeconds_[k].push_back(seconds);
    End(k, round, seconds);
    if (!Active(k)) Drop(k);
  }

  // The steps of stage k still ahead leave the plan: it was skipped or failed.
  void Drop(std::size_t k) {
    for (std::size_t at = plan_.size(); at-- > taken_.size();) {
      if (plan_[at].stage == k) plan_.erase(plan_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }

  // `stages` in the order the engine's next shuffle gives.
  std::vector<std::size_t> Ordered(const std::vector<std::size_t>& stages) {
    std::vector<std::size_t> out;
    for (std::size_t k : report::RoundOrder(stages.size(), engine_)) out.push_back(stages[k]);
    return out;
  }

  // `order` with each stage moved after the stages it reads.
  std::vector<std::size_t> AfterWhatTheyRead(const std::vector<std::size_t>& order) const {
    return report::AfterPrerequisites(order, [&](std::size_t a, std::size_t b) {
      const std::vector<std::string>& after = stages_[a].after;
      return std::find(after.begin(), after.end(), stages_[b].name) != after.end();
    });
  }

  void Begin(std::size_t k, int round) {
    const double now = ctx_.clock();
    const std::size_t step = taken_.size();
    const bool planned = step < plan_.size() && plan_[step].stage == k;
    const double expected = planned ? report::ExpectedSeconds(plan_, taken_, step) : LastRound(k);
    double left = planned ? report::RemainingSeconds(plan_, taken_, step, 0) : expected;
    left += ExtraSeconds(now + left);
    listener_(
        {.name = stages_[k].name, .round = round, .rounds = ctx_.settings.rounds, .expected = expected, .left = left});
  }

  void End(std::size_t k, int round, double seconds) {
    if (taken_.size() < plan_.size() && plan_[taken_.size()].stage == k) taken_.push_back(seconds);
    listener_(
        {.name = stages_[k].name, .round = round, .rounds = ctx_.settings.rounds, .done = true, .seconds = seconds});
  }

  double LastRound(std::size_t k) const { return roundSeconds_[k].empty() ? estimates_[k] : roundSeconds_[k].back(); }

  // The rounds after the minimum that the stages with a noisy figure would
  // take from `from` on, each as long as its last (its estimate before its
  // first), as many as end within the budget.
  double ExtraSeconds(double from) {
    const double end = start_ + ctx_.settings.budgetSeconds;
    double extra = 0;
    for (std::size_t k : measuring_) {
      // Until a stage has two rounds nobody knows whether its figures settle: it is counted as taking its
      // extra rounds.
      if (!Active(k) || (roundSeconds_[k].size() >= 2 && !Noisy(running_[k]))) continue;
      const int taken = std::max(static_cast<int>(roundSeconds_[k].size()), ctx_.settings.rounds);
      for (int more = taken; more < ctx_.settings.maxRounds && from + extra + LastRound(k) <= end; ++more)
        extra += LastRound(k);
    }
    return extra;
  }

  const std::vector<Stage>& stages_;
  StageContext& ctx_;
  const StageListener& listener_;
  std::mt19937 engine_;
  std::vector<std::size_t> once_, measuring_;
  std::vector<StageRounds> running_;
  std::vector<report::StageRecord> records_;
  std::vector<double> estimates_;
  std::vector<std::vector<double>> roundSeconds_;
  std::vector<report::PlannedStep> plan_;
  std::vector<double> taken_;  // seconds of plan_'s steps so far
  double start_ = 0;
};

}  // namespace

void RunStages(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener) {
  ctx.report.budgetSeconds = ctx.settings.budgetSeconds;
  ctx.report.minRepetitions = ctx.settings.rounds;
  ctx.report.maxRepetitions = ctx.settings.maxRounds;
  ctx.report.seed = ctx.settings.seed;
  Run run(stages, ctx, listener);
  run.All();
}

void RunMeasured(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener,
                 const BusySource& busy, double waitSeconds) {
  const report::ProcessorTimes waitStart = busy.read();
  busy.wait(waitSeconds);
  const report::ProcessorTimes runStart = busy.read();
  RunStages(stages, ctx, listener);
  ctx.report.busy = report::BusyFrom(waitStart, runStart, busy.read(), kBusyThresholdPercent, busy.name);
}

}  // namespace probe
