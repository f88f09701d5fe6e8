#include "latency/cross_ccd.h"

#include <immintrin.h>

#include <vector>

#include "latency/pingpong_stats.h"
#include "threads/pinned_thread_scope.h"
#include "threads/worker_threads.h"
#include "timing/tsc.h"

namespace memprobe {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The timed batches: only counter stores and spin reads between the reads.
// In the generated code (objdump -d -C on cross_ccd.cpp.obj) each round trip
// is a plain `mov` store then a `mov; cmp; jb` poll of the counter with a
// byte load of the stop flag (same line) and `pause`; no locked instruction.
// The responder's loop has `pause` on both of its branches. That is the
// HardwareTsc instantiation; the ScriptedTsc one calls the scripted counter
// where the hardware one has `lfence; rdtscp`.
template <typename Counter>
[[gnu::noinline]] void TimeCrossPings(const Counter& counter, CrossPingLine& line, std::int32_t rounds,
                                      std::int32_t samples, double f, std::vector<double>& out) {
  std::uint32_t v = 0;
  for (std::int32_t s = 0; s < samples; ++s) {
    const std::uint64_t t0 = counter.Open();
    for (std::int32_t r = 0; r < rounds; ++r) {
      line.counter.store(v + 1, kRelaxed);
      while (line.counter.load(kRelaxed) < v + 2 && !line.stop.load(kRelaxed)) _mm_pause();
      v += 2;
    }
    const std::uint64_t t1 = counter.Open();
    out.push_back((static_cast<double>(t1 - t0) * 1e9 / f) / rounds * 0.5);
  }
}

}  // namespace

DWORD WINAPI RespondCrossPing(void* startRecord) {
  const CrossPingStart& start = *static_cast<const CrossPingStart*>(startRecord);
  CrossPingLine& line = *start.line;
  PinnedThreadScope scope(start.cpu);
  if (start.ready != nullptr) start.ready->store(true, kRelaxed);
  if (start.go != nullptr) {
    while (!start.go->load(kRelaxed) && !line.stop.load(kRelaxed)) _mm_pause();
  }
  std::uint32_t last = 0;
  while (!line.stop.load(kRelaxed)) {
    const std::uint32_t c = line.counter.load(kRelaxed);
    if ((c & 1u) != 0 && c != last) {
      last = c + 1;
      line.counter.store(c + 1, kRelaxed);
    }
    _mm_pause();
  }
  return 0;
}

void MeasureCrossCcdPingPong(std::int32_t roundTripsPerSample, std::int32_t cpu, std::int32_t responderCpu,
                             std::int32_t samples, double* outMedianNs, double* outP95Ns, double* outP99Ns) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (outMedianNs == nullptr || outP95Ns == nullptr || outP99Ns == nullptr) return;
  *outMedianNs = *outP95Ns = *outP99Ns = 0.0;
  if (samples <= 0) return;
  const std::int32_t rounds = roundTripsPerSample < 1 ? 1 : roundTripsPerSample;

  CrossPingLine line;
  CrossPingSignals signals;
  CrossPingStart start{&line, responderCpu, &signals.ready, &signals.go};
  std::vector<double> values;
  {
    // On every way out the responder is stopped, released from its go wait
    // and joined.
    WorkerThreads responder(platform, [&line, &signals] {
      line.stop.store(true, kRelaxed);
      signals.go.store(true, kRelaxed);
    });
    if (!responder.Start([&start] { RespondCrossPing(&start); })) return;
    while (!signals.ready.load(kRelaxed)) _mm_pause();
    const double f = CachedTscFrequency(platform);
    if (!(f > 0)) return;
    signals.go.store(true, kRelaxed);
    values = ReserveSamples(static_cast<std::size_t>(samples));
    WithTsc(platform, [&](const auto& counter) { TimeCrossPings(counter, line, rounds, samples, f, values); });
    responder.Release();
    responder.JoinAll();
  }
  const LatencyPercentiles p = PercentilesOf(values);
  *outMedianNs = p.median;
  *outP95Ns = p.p95;
  *outP99Ns = p.p99;
}

}  // namespace memprobe
