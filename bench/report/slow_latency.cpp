// A stand-in memprobe.dll for bench/report only, never shipped: every export
// is forwarded to the real library, copied beside it as memprobe_real.dll
// (memprobe_slow_latency.def), except MeasureLatency, whose result it reads
// 15 % slower. A report taken with it must show the ladder regressed.
#include <windows.h>

#include <cstdint>

namespace {

using Latency = double (*)(std::uint64_t, std::int32_t, std::int32_t, std::int32_t);

Latency Real() {
  static const Latency real = [] {
    HMODULE dll = LoadLibraryW(L"memprobe_real.dll");
    return dll == nullptr ? nullptr
                          : reinterpret_cast<Latency>(reinterpret_cast<void*>(GetProcAddress(dll, "MeasureLatency")));
  }();
  return real;
}

}  // namespace

extern "C" double MeasureLatency(std::uint64_t bufferMiB, std::int32_t iterations, std::int32_t cpu,
                                 std::int32_t seed) {
  const Latency real = Real();
  return real == nullptr ? 0.0 : 1.15 * real(bufferMiB, iterations, cpu, seed);
}
