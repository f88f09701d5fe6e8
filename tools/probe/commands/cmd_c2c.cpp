#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "core_matrix.h"
#include "heatmap_svg.h"
#include "measure_options.h"
#include "memprobe.h"
#include "output_file.h"
#include "system_records.h"
#include "topology/processor_records.h"

namespace probe {

namespace {

struct C2cOptions {
  int warmup = 1000;
  int samples = 10000;
  std::string stat = "median";
  bool json = false;
  std::string csv;
  std::string svg;
};

// The matrix order of RunPingPongLatency's six results.
int StatIndex(const std::string& stat) {
  const char* const names[] = {"mean", "median", "p95", "p99", "min", "max"};
  for (int k = 0; k < 6; ++k) {
    if (stat == names[k]) return k;
  }
  throw std::runtime_error("unknown statistic " + stat);
}

void PrintMatrixText(const C2cOptions& o, const report::CoreMatrix& matrix, std::int32_t count, double seconds) {
  const auto n = static_cast<std::size_t>(count);
  std::printf("core-to-core round trip, %s ns (row: initiator, column: responder), %d cores, %.1f s\n", o.stat.c_str(),
              count, seconds);
  std::printf("%s", report::FormatMatrixTable(matrix).c_str());
  if (n > 1) {
    const report::MatrixRange r = report::OffDiagonalRange(matrix);
    std::printf("range %.1f ns (%s -> %s) to %.1f ns (%s -> %s)\n", r.lo, matrix.labels[r.loRow].c_str(),
                matrix.labels[r.loColumn].c_str(), r.hi, matrix.labels[r.hiRow].c_str(),
                matrix.labels[r.hiColumn].c_str());
    const report::CoreClusters clusters = report::NearClusters(matrix);
    if (clusters.threshold == 0) {
      std::printf("no near/far split: every pair within 25 %% of its neighbours in rank\n");
    } else {
      std::printf("near below %.1f ns:", clusters.threshold);
      for (const auto& cluster : clusters.clusters) {
        std::string members;
        for (std::size_t k : cluster) members += (members.empty() ? "" : " ") + matrix.labels[k];
        std::printf(" {%s}", members.c_str());
      }
      std::printf("\n");
    }
  }
}

void RunC2c(const C2cOptions& o, const CommandContext& ctx) {
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"RunPingPongLatency", "FreeMatricesLatency"});
  auto run = memprobe.Guarded<decltype(RunPingPongLatency)>("RunPingPongLatency");
  auto release = memprobe.Guarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency");

  // The export reports nothing until it is done, so the progress line shows
  // the time spent; it sleeps between updates and costs the pairs nothing.
  const std::vector<memprobe::CoreProcessor> cores = SystemCores();
  const std::size_t pairs = cores.size() * (cores.size() - (cores.empty() ? 0 : 1));
  const std::string what = "measuring every core pair, " + std::to_string(pairs) + " pairs (" +
                           std::to_string(o.warmup) + " warm-up, " + std::to_string(o.samples) +
                           " timed round trips each)...";
  std::atomic<bool> finished{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread progress;
  if (ProgressOnConsole()) {
    progress = std::thread([&] {
      while (!finished.load()) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%s %.1f s   ", what.c_str(), s);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
  } else {
    ShowProgress(what);
  }
  const auto stopProgress = [&] {
    finished = true;
    if (progress.joinable()) progress.join();
  };
  double* m[6] = {};
  std::int32_t count = 0;
  std::int32_t ok = 0;
  try {
    ok = run(o.warmup, o.samples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &count);
  } catch (...) {
    stopProgress();
    throw;
  }
  stopProgress();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (ProgressOnConsole()) {
    std::fprintf(stderr, "\r%120s\r", "");
    std::fflush(stderr);
  }
  if (ok != 1) throw std::runtime_error("RunPingPongLatency failed (core count " + std::to_string(count) + ")");

  const auto n = static_cast<std::size_t>(count);
  const double* shown = m[StatIndex(o.stat)];
  report::CoreMatrix matrix{CoreLabels(cores, count), std::vector<double>(shown, shown + n * n)};
  release(m[0], m[1], m[2], m[3], m[4], m[5]);

  if (o.json) {
    nlohmann::json out = {{"stat", o.stat}, {"warmup", o.warmup},        {"samples", o.samples},
                          {"cores", count}, {"elapsedSeconds", seconds}, {"labels", matrix.labels}};
    out["matrixNs"] = nlohmann::json::array();
    for (std::size_t r = 0; r < n; ++r) {
      out["matrixNs"].push_back(std::vector<double>(matrix.values.begin() + static_cast<std::ptrdiff_t>(r * n),
                                                    matrix.values.begin() + static_cast<std::ptrdiff_t>((r + 1) * n)));
    }
    std::printf("%s\n", CommandDocument(ctx, out).dump(2).c_str());
  } else {
    PrintMatrixText(o, matrix, count, seconds);
  }
  if (!o.csv.empty()) WriteTextFile(o.csv, report::FormatMatrixCsv(matrix));
  if (!o.svg.empty()) {
    const report::Heatmap map{"Core-to-core round trip, " + o.stat + " (" + std::to_string(o.samples) + " samples)",
                              "initiator core", "responder core", "ns", matrix};
    WriteTextFile(o.svg, report::RenderHeatmapSvg(map));
  }
}

}  // namespace

void AddC2cCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<C2cOptions>();
  CLI::App* cmd = app.add_subcommand("c2c", "core-to-core round-trip matrix (RunPingPongLatency)");
  cmd->add_option("--warmup", options->warmup, "untimed round trips per pair")->check(WholeIn(0, 100'000'000));
  cmd->add_option("--samples", options->samples, "timed round trips per pair")->check(WholeIn(1, 100'000'000));
  cmd->add_option("--stat", options->stat, "statistic to show")
      ->check(CLI::IsMember({"median", "mean", "p95", "p99", "min", "max"}));
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--csv", options->csv, "also write the matrix to this CSV file");
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the matrix as a heatmap into this SVG file");
  cmd->callback([options, &ctx] { RunC2c(*options, ctx); });
}

}  // namespace probe
