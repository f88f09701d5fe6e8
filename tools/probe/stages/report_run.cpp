#include "report_run.h"

#include <algorithm>
#include <exception>

#include "run_plan.h"

namespace probe {

ReportSettings SettingsFor(bool quick) {
  ReportSettings s;
  s.quick = quick;
  s.ladderLoadBudget = quick ? report::kLadderLoadBudget / 4 : report::kLadderLoadBudget;
  s.c2cWarmup = quick ? 200 : 1000;
  s.c2cSamples = quick ? 2000 : 10000;
  s.repetitions = quick ? 2 : 3;
  s.maxRepetitions = quick ? 6 : 8;
  s.budgetSeconds = DefaultBudgetSeconds(quick);
  return s;
}

double DefaultBudgetSeconds(bool quick) { return quick ? 50 : 300; }

void Repeat(const StageContext& ctx, const std::vector<report::Figure*>& figures, const std::function<void()>& once) {
  double last = 0;
  for (int r = 0; r < ctx.settings.maxRepetitions; ++r) {
    const double start = ctx.clock();
    if (r >= ctx.settings.repetitions) {
      const bool noisy = std::any_of(figures.begin(), figures.end(), [](const report::Figure* f) {
        return report::StabilityOf(*f) == report::Stability::kNoisy;
      });
      if (!noisy || start + last > ctx.deadline) return;
    }
    once();
    last = ctx.clock() - start;
  }
}

report::Definition OnCpu(const StageContext& ctx, report::Definition more) {
  more.insert(more.begin(), {"cpu", std::to_string(ctx.settings.cpu)});
  return more;
}

std::vector<Stage> ReportStages() {
  return {CalibrationStage(), CacheStage(),      LatencyStage(), CoreToCoreStage(),       CrossPairStage(),
          BandwidthStage(),   BankThrashStage(), MlpStage(),     SampleStatisticsStage(), DistributionStage(),
          ScatteredStage(),   StutterStage(),    RefreshStage(), TurnaroundStage(),       GameBandwidthStage(),
          CpuSetStage(),      ThreadStage(),     UsageStage()};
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

void RunStages(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener) {
  std::vector<double> estimates;
  for (const Stage& s : stages) estimates.push_back(std::max(0.0, s.estimate(ctx)));
  ctx.report.budgetSeconds = ctx.settings.budgetSeconds;
  ctx.report.minRepetitions = ctx.settings.repetitions;
  ctx.report.maxRepetitions = ctx.settings.maxRepetitions;
  const double runStart = ctx.clock();
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const Stage& stage = stages[k];
    report::StageRecord record{stage.name, "ok", 0, ""};
    listener(k, false, 0);
    const double at = ctx.clock();
    double left = 0;
    for (std::size_t j = k; j < stages.size(); ++j) left += estimates[j];
    const double budgetLeft = std::max(0.0, ctx.settings.budgetSeconds - (at - runStart));
    ctx.deadline = at + (left > 0 ? budgetLeft * estimates[k] / left : 0);
    const auto missing =
        std::find_if(stage.needs.begin(), stage.needs.end(), [&](const std::string& n) { return !ctx.exports.Has(n); });
    if (missing != stage.needs.end()) {
      record.status = "skipped";
      record.note = "no export " + *missing;
    } else {
      try {
        stage.run(ctx);
      } catch (const std::exception& e) {
        record.status = "failed";
        record.note = e.what();
      } catch (...) {
        record.status = "failed";
        record.note = "an exception that is not a std::exception";
      }
    }
    record.seconds = ctx.clock() - at;
    ctx.report.stages.push_back(record);
    listener(k, true, record.seconds);
  }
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
