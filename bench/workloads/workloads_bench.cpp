// Windows side of the workloads benchmark: one export per run, called as the
// host calls it (memprobe.dll loaded by name), with the call's wall time.
//   workloads_bench mlp MIB CHAINS HOPS SAMPLES CPU SEED
//   workloads_bench scattered MIB HOPS SAMPLES CPU
//   workloads_bench stutter MIB WORKERS CPU FRAMES
//   workloads_bench refresh MIB SAMPLES CPU
//   workloads_bench turnaround MIB PASSES CPU
//   workloads_bench gamebw MIB PASSES FIRST LAST
// Prints one JSON object.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library.h"
#include "memprobe.h"

namespace {

// Text that does not start with a number reads as 0 and goes to the export as 0. The callers
// narrow the result to the width each parameter needs.
long long Arg(char** argv, int i) { return std::atoll(argv[i]); }

// Times one run of `call` on the steady clock, which clock adjustments cannot move. The result
// keeps its fraction: 1,500,000 ns comes back as 1.5, not 1. Each run hands its figures out
// through variables its lambda captures by reference.
template <typename Call>
double WallMs(Call call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Constructed, like each `f` below is looked up, before WallMs starts, so neither step counts
  // towards wallMs.
  probe::Library dll(L"memprobe.dll");
  const std::string what = argv[1];
  // argc counts the program and the run's name too: the six values of mlp make 8. A wrong count
  // fails this test and all the later ones, and ends at the usage message.
  if (what == "mlp" && argc == 8) {
    // decltype takes only the signature from the declaration in memprobe.h and does not call or
    // link to the function. The string is what is looked up, so both must name the same export.
    auto f = dll.GetGuarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
    // The call takes a pointer for each of these six, though only the mean and the efficiency are
    // printed.
    double mean = 0, p50 = 0, p95 = 0, p99 = 0, eff = 0, line = 0;
    const double ms = WallMs([&] {
      f(static_cast<uint64_t>(Arg(argv, 2)), static_cast<int32_t>(Arg(argv, 3)), static_cast<int32_t>(Arg(argv, 4)),
        static_cast<int32_t>(Arg(argv, 5)), static_cast<int32_t>(Arg(argv, 6)), static_cast<uint32_t>(Arg(argv, 7)),
        false, &mean, &p50, &p95, &p99, &eff, &line);
    });
    std::printf("{\"mean\": %.4f, \"efficiency\": %.4f, \"wallMs\": %.1f}\n", mean, eff, ms);
  } else if (what == "scattered" && argc == 6) {
    auto f = dll.GetGuarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern");
    double lm = 0, sm = 0, lp = 0, sp = 0;
    int32_t ls = 0, ss = 0;
    const double ms = WallMs([&] {
      f(static_cast<uint64_t>(Arg(argv, 2)), static_cast<int32_t>(Arg(argv, 3)), static_cast<int32_t>(Arg(argv, 4)),
        static_cast<int32_t>(Arg(argv, 5)), 0, 1, 100.0, &lm, &sm, &lp, &sp, &ls, &ss);
    });
    std::printf("{\"local\": %.4f, \"scattered\": %.4f, \"wallMs\": %.1f}\n", lm, sm, ms);
  } else if (what == "stutter" && argc == 6) {
    auto f = dll.GetGuarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
    double median = 0, p99 = 0, percent = 0;
    const double ms = WallMs([&] {
      // The fixed 1000 and 100 sit between the command line's values, so the order here is MIB,
      // 1000, WORKERS, 100, CPU, FRAMES.
      f(static_cast<uint64_t>(Arg(argv, 2)), 1000, static_cast<int32_t>(Arg(argv, 3)), 100,
        static_cast<int32_t>(Arg(argv, 4)), static_cast<int32_t>(Arg(argv, 5)), &median, &p99, &percent);
    });
    std::printf("{\"median\": %.4f, \"p99\": %.4f, \"stutter\": %.4f, \"wallMs\": %.1f}\n", median, p99, percent, ms);
  } else if (what == "refresh" && argc == 5) {
    auto f = dll.GetGuarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
    double p999 = 0, max = 0;
    const double ms = WallMs([&] {
      f(static_cast<uint64_t>(Arg(argv, 2)), static_cast<int32_t>(Arg(argv, 3)), static_cast<int32_t>(Arg(argv, 4)), 1,
        &p999, &max);
    });
    std::printf("{\"p999\": %.4f, \"max\": %.4f, \"wallMs\": %.1f}\n", p999, max, ms);
  } else if (what == "turnaround" && argc == 5) {
    auto f = dll.GetGuarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
    double gibps = 0;
    const double ms = WallMs([&] {
      // Here the figure is the return value, stored through the captured reference so that it
      // outlives the lambda.
      gibps = f(static_cast<uint64_t>(Arg(argv, 2)), 0, static_cast<int32_t>(Arg(argv, 3)),
                static_cast<int32_t>(Arg(argv, 4)));
    });
    std::printf("{\"gibps\": %.4f, \"wallMs\": %.1f}\n", gibps, ms);
  } else if (what == "gamebw" && argc == 6) {
    auto f = dll.GetGuarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
    double read = 0, write = 0, copy = 0;
    const double ms = WallMs([&] {
      f(static_cast<uint64_t>(Arg(argv, 2)), static_cast<int32_t>(Arg(argv, 3)), static_cast<int32_t>(Arg(argv, 4)),
        static_cast<int32_t>(Arg(argv, 5)), false, &read, &write, &copy);
    });
    std::printf("{\"read\": %.4f, \"write\": %.4f, \"copy\": %.4f, \"wallMs\": %.1f}\n", read, write, copy, ms);
  } else {
    // Reached for an unknown run name as well as for a wrong number of values.
    std::fprintf(stderr, "usage: see the head of workloads_bench.cpp\n");
    return 2;
  }
  return 0;
}
