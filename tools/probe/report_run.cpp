#include "report_run.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "library.h"
#include "run_plan.h"

namespace probe {

void ExportTable::Bind(const Library& dll, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (void* address = dll.Find(n.c_str())) Set(n, address);
  }
}

ReportSettings SettingsFor(bool quick) {
  ReportSettings s;
  s.quick = quick;
  s.ladderLoadBudget = quick ? report::kLadderLoadBudget / 4 : report::kLadderLoadBudget;
  s.c2cWarmup = quick ? 200 : 1000;
  s.c2cSamples = quick ? 2000 : 10000;
  s.repetitions = quick ? 2 : 3;
  return s;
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

void RunStages(const std::vector<Stage>& stages, StageContext& ctx, const StageListener& listener, StageClock now) {
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const Stage& stage = stages[k];
    report::StageRecord record{stage.name, "ok", 0, ""};
    listener(k, false, 0);
    const auto start = now();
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
    record.seconds = std::chrono::duration<double>(now() - start).count();
    ctx.report.stages.push_back(record);
    listener(k, true, record.seconds);
  }
}

std::uint64_t Level2Bytes(const report::Machine& m) {
  std::uint64_t bytes = 0;
  for (const report::CacheLevel& c : m.caches) {
    if (c.level == 2 && c.type != "instruction") bytes = std::max(bytes, c.sizeBytes);
  }
  return bytes;
}

std::uint64_t LastLevelBytes(const report::Machine& m) {
  std::uint32_t level = 0;
  std::uint64_t bytes = 0;
  for (const report::CacheLevel& c : m.caches) {
    if (c.type == "instruction") continue;
    if (c.level > level) {
      level = c.level;
      bytes = 0;
    }
    if (c.level == level) bytes = std::max(bytes, c.sizeBytes);
  }
  return bytes;
}

}  // namespace probe
