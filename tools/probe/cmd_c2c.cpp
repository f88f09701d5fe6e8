#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "core_matrix.h"
#include "heatmap_svg.h"
#include "library.h"
#include "memprobe.h"
#include "output_file.h"
#include "topology/processor_records.h"

namespace probe {

namespace {

struct C2cOptions {
  int warmup = 1000;
  int samples = 10000;
  std::string stat = "median";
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

// The cores as the library will find them, read the same way.
std::vector<memprobe::CoreProcessor> SystemCores() {
  const std::vector<std::byte> bytes = QuerySystemProcessorRecords(memprobe::kRelationProcessorCore);
  return memprobe::CoreProcessorsOf(memprobe::WalkProcessorRecords(bytes.data(), bytes.size()));
}

// Core numbers for the axes; plain indices when this reading disagrees with
// the library's core count.
std::vector<std::string> CoreLabels(const std::vector<memprobe::CoreProcessor>& cores, std::int32_t count) {
  std::vector<std::string> labels;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (cores.size() != static_cast<std::size_t>(count)) {
      labels.push_back(std::to_string(i));
    } else {
      const std::string number = std::to_string(cores[k].number);
      labels.push_back(cores[k].group == 0 ? number : std::to_string(cores[k].group) + ":" + number);
    }
  }
  return labels;
}

void RunC2c(const C2cOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto run = memprobe.GetGuarded<decltype(RunPingPongLatency)>("RunPingPongLatency");
  auto release = memprobe.GetGuarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency");

  // The export reports nothing until it is done, so the progress line shows
  // the time spent; it sleeps between updates and costs the pairs nothing.
  const std::vector<memprobe::CoreProcessor> cores = SystemCores();
  const std::size_t pairs = cores.size() * (cores.size() - (cores.empty() ? 0 : 1));
  std::atomic<bool> finished{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread progress([&] {
    while (!finished.load()) {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr,
                   "\rmeasuring every core pair, %zu pairs (%d warm-up, %d timed round trips each)... %.1f s   ", pairs,
                   o.warmup, o.samples, s);
      std::fflush(stderr);
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  });
  double* m[6] = {};
  std::int32_t count = 0;
  std::int32_t ok = 0;
  try {
    ok = run(o.warmup, o.samples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &count);
  } catch (...) {
    finished = true;
    progress.join();
    throw;
  }
  finished = true;
  progress.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\r%100s\r", "");
  std::fflush(stderr);
  if (ok != 1) throw std::runtime_error("RunPingPongLatency failed (core count " + std::to_string(count) + ")");

  const auto n = static_cast<std::size_t>(count);
  const double* shown = m[StatIndex(o.stat)];
  report::CoreMatrix matrix{CoreLabels(cores, count), std::vector<double>(shown, shown + n * n)};
  release(m[0], m[1], m[2], m[3], m[4], m[5]);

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
  if (!o.csv.empty()) WriteTextFile(o.csv, report::FormatMatrixCsv(matrix));
  if (!o.svg.empty()) {
    const report::Heatmap map{"Core-to-core round trip, " + o.stat + " (" + std::to_string(o.samples) + " samples)",
                              "initiator core", "responder core", "ns", matrix};
    WriteTextFile(o.svg, report::RenderHeatmapSvg(map));
  }
}

}  // namespace

std::vector<std::string> SystemCoreLabels(std::int32_t count) { return CoreLabels(SystemCores(), count); }

void AddC2cCommand(CLI::App& app) {
  auto options = std::make_shared<C2cOptions>();
  CLI::App* cmd = app.add_subcommand("c2c", "core-to-core round-trip matrix (RunPingPongLatency)");
  cmd->add_option("--warmup", options->warmup, "untimed round trips per pair");
  cmd->add_option("--samples", options->samples, "timed round trips per pair");
  cmd->add_option("--stat", options->stat, "statistic to show")->check(CLI::IsMember({"median", "mean", "p99", "min"}));
  cmd->add_option("--csv", options->csv, "also write the matrix to this CSV file");
  cmd->add_option("--svg", options->svg, "also draw the matrix as a heatmap into this SVG file");
  cmd->callback([options] { RunC2c(*options); });
}

}  // namespace probe
