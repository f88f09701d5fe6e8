// probe report: every measurement the DLLs export in one run, written as
// report.json and report.html.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "commands.h"
#include "measure_options.h"
#include "output_file.h"
#include "report_html.h"
#include "report_json.h"
#include "report_run.h"
#include "run_plan.h"

#ifndef PROBE_VERSION
#define PROBE_VERSION "0"
#endif

namespace probe {

namespace {

struct ReportOptions {
  bool quick = false;
  std::string out = ".";
  std::int32_t cpu = 0;
  double budget = -1;      // seconds; below 0: DefaultBudgetSeconds
  std::uint32_t seed = 0;  // 0: drawn at random
};

// Seconds of the busy reading before the first stage.
constexpr double kBusyWaitSeconds = 1.0;

// The run's progress on standard error, from the run's own estimate as each
// step begins and the time spent in it since: on a console one line, redrawn
// four times a second; into a file or a pipe one line as each step begins,
// with no carriage returns.
class ProgressLine {
 public:
  ProgressLine() {
    if (onConsole_) ticker_ = std::thread([this] { Tick(); });
  }
  ~ProgressLine() {
    if (!onConsole_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    ClearProgressLine();
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void OnStep(const Step& step) {
    if (step.done) return;
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    stepStart_ = Clock::now();
    Draw();  // every step shows, however short
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Called with mutex_ held.
  void Draw() {
    if (step_.name.empty()) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double inStep = std::chrono::duration<double>(now - stepStart_).count();
    const double left = std::max(0.0, step_.left - step_.expected) + std::max(0.0, step_.expected - inStep);
    ShowProgress(report::ProgressLine(step_.round, step_.rounds, step_.name, elapsed, left));
  }

  void Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      Draw();
      wake_.wait_for(lock, std::chrono::milliseconds(250));
    }
  }

  const bool onConsole_ = ProgressOnConsole();
  Step step_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point stepStart_ = start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread ticker_;
};

void RunReport(const ReportOptions& o, const CommandContext& command) {
  // The folder first: a run of a minute should not end in a folder that cannot be made.
  CreateOutputFolder(o.out);
  const std::string json = report::JoinPath(o.out, "report.json");
  const std::string html = report::JoinPath(o.out, "report.html");

  // Either DLL may be missing or older: its stages are then skipped.
  const std::vector<Stage> stages = ReportStages(o.quick);
  ExportTable exports;
  std::string unloaded;
  for (const wchar_t* name : {L"memprobe.dll", L"cpuplace.dll"}) {
    try {
      exports.Merge(command.exports(name, ExportsOf(stages)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "probe: %s; its stages are skipped\n", e.what());
    }
  }

  const ReportSettings settings = [&] {
    ReportSettings s = SettingsFor(o.quick);
    s.cpu = ChosenCpu(command.limits, o.cpu);
    s.limits = command.limits;
    if (o.budget >= 0) s.budgetSeconds = o.budget;
    s.seed = o.seed;
    while (s.seed == 0) s.seed = std::random_device{}();
    return s;
  }();
  report::Report r;
  r.toolVersion = PROBE_VERSION;
  r.arguments = command.arguments;
  r.created = command.now();
  r.quick = o.quick;
  r.machine = command.machine();
  StageContext ctx{settings, exports, r};
  const double start = ctx.clock();
  {
    ProgressLine progress;
    RunMeasured(
        stages, ctx, [&](const Step& step) { progress.OnStep(step); }, SystemBusySource(), kBusyWaitSeconds);
  }
  const double seconds = ctx.clock() - start;

  WriteTextFile(json, report::WriteReportJson(r));
  WriteTextFile(html, report::RenderReportHtml(r));

  int failed = 0;
  for (const report::StageRecord& s : r.stages) {
    std::printf("%-12s %-8s %6.1f s  %s\n", s.name.c_str(), s.status.c_str(), s.seconds, s.note.c_str());
    if (s.status == "failed") ++failed;
  }
  for (const std::string& w : report::Warnings(r)) std::printf("warning: %s\n", w.c_str());
  std::printf("%zu stages in %.1f s, %d to %d rounds (seed %u); wrote %s and %s\n", r.stages.size(), seconds,
              settings.rounds, settings.maxRounds, settings.seed, json.c_str(), html.c_str());
  if (failed > 0) throw std::runtime_error(std::to_string(failed) + " stage(s) failed; the report has the others");
}

}  // namespace

void AddReportCommand(CLI::App& app, const CommandContext& ctx) {
  auto o = std::make_shared<ReportOptions>();
  CLI::App* cmd = app.add_subcommand("report", "every measurement in one run: report.json and report.html");
  cmd->add_flag("--quick", o->quick,
                "shorter rounds and fewer figures, five rounds each (about half a minute on 15 processors)");
  cmd->add_option("--out", o->out, "folder for report.json and report.html (created when missing)")
      ->check(WritableFolder());
  AddCpuOption(cmd, ctx.limits, o->cpu, "logical processor for the single-threaded measurements (-1: not pinned)");
  cmd->add_option("--budget", o->budget,
                  "seconds the whole run may take while noisy figures take more rounds; the minimum rounds are "
                  "always taken")
      ->check(RealIn(0, 86400))
      ->default_str("24 with --quick, 170 without");
  AddSeedOption(cmd, o->seed, "seed of the stages' order in each round, recorded in report.json (0: drawn at random)");
  cmd->callback([o, &ctx] { RunReport(*o, ctx); });
}

}  // namespace probe
