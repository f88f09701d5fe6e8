// Windows side of the ping-pong benchmark: the exports as the host calls them,
// through memprobe.dll loaded by name, with the wall time of each call.
//   pingpong_bench matrix WARMUP SAMPLES
//   pingpong_bench pair ROUND_TRIPS CPU RESPONDER SAMPLES
// Prints one JSON object.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library.h"
#include "memprobe.h"
#include "topology/processor_info_win.h"
#include "topology/processor_records.h"

namespace {

std::vector<memprobe::CoreProcessor> SystemCores() {
  const memprobe::ProcessorInformation info =
      memprobe::QueryProcessorInformation(&GetLogicalProcessorInformationEx, memprobe::kRelationProcessorCore);
  return memprobe::CoreProcessorsOf(memprobe::WalkProcessorRecords(info.bytes.get(), info.length));
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Matrix(int warmup, int samples) {
  probe::Library dll(L"memprobe.dll");
  auto* run = dll.Get<decltype(RunPingPongLatency)>("RunPingPongLatency");
  auto* release = dll.Get<decltype(FreeMatricesLatency)>("FreeMatricesLatency");
  double* m[6] = {};
  std::int32_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t ok = run(warmup, samples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &count);
  const double wall = Seconds(start);
  if (ok != 1) {
    std::fprintf(stderr, "RunPingPongLatency failed\n");
    return 1;
  }
  const auto cores = SystemCores();
  const auto n = static_cast<std::size_t>(count);
  std::printf("{\"wall_s\": %.6f, \"cpus\": [", wall);
  for (std::size_t i = 0; i < n; ++i)
    std::printf("%s%d", i ? ", " : "", cores.size() == n ? cores[i].number : static_cast<int>(i));
  std::printf("], \"median\": [");
  for (std::size_t k = 0; k < n * n; ++k) std::printf("%s%.3f", k ? ", " : "", m[1][k]);
  std::printf("]}\n");
  release(m[0], m[1], m[2], m[3], m[4], m[5]);
  return 0;
}

int Pair(int roundTrips, int cpu, int responder, int samples) {
  probe::Library dll(L"memprobe.dll");
  auto* measure = dll.Get<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
  double median = 0, p95 = 0, p99 = 0;
  const auto start = std::chrono::steady_clock::now();
  measure(roundTrips, cpu, responder, samples, &median, &p95, &p99);
  std::printf("{\"wall_s\": %.6f, \"median\": %.3f, \"p95\": %.3f, \"p99\": %.3f}\n", Seconds(start), median, p95, p99);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "matrix" && argc == 4) return Matrix(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "pair" && argc == 6)
    return Pair(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr, "usage: pingpong_bench matrix WARMUP SAMPLES | pair ROUND_TRIPS CPU RESPONDER SAMPLES\n");
  return 2;
}
