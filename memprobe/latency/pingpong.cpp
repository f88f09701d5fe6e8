#include "latency/pingpong.h"

#include <immintrin.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "threads/pinning.h"
#include "threads/worker_threads.h"
#include "timing/tsc.h"
#include "topology/processor_info_win.h"

namespace memprobe {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

struct PairShared {
  PingPongMailboxes mail;
  PairControl control;
  std::int32_t warm = 0;
  std::int32_t count = 0;
  double nsPerTick = 0.0;
  std::vector<double> samples;
};

void WaitForGo(const PairControl& control) {
  while (!control.go.load(kRelaxed)) _mm_pause();
}

// Answers request values 0, 1, ... in turn until it has answered them all or
// the initiator says it is done.
[[gnu::noinline]] void RespondPingPong(const Platform& platform, PairShared& s, const CoreProcessor& core) {
  PinWorkerThread(platform, {core.group, core.number});
  WaitForGo(s.control);
  const std::int32_t n = s.warm + s.count;
  std::int32_t i = 0;
  while (!s.control.done.load(kRelaxed)) {
    if (s.mail.request.load(kRelaxed) == i) {
      s.mail.reply.store(i, kRelaxed);
      if (++i >= n) break;
    } else {
      _mm_pause();
    }
  }
}

// Read in the generated code (x86_64-w64-mingw32-objdump -d -C on
// pingpong.cpp.obj): between `lfence; rdtscp` and `rdtscp; lfence` there is
// one plain `mov` store of the request and a `pause; mov; cmp; jne` loop on
// the reply, with no locked instruction; the sample is converted and stored
// after the second read. The responder's loop is the same plain loads and
// one store, with `pause` when the request is not yet there. That is the
// HardwareTsc instantiation; the ScriptedTsc one calls the scripted counter
// in place of each pair of counter instructions.
template <typename Counter>
[[gnu::noinline]] void InitiatePingPong(const Platform& platform, const Counter& counter, PairShared& s,
                                        const CoreProcessor& core) {
  PinWorkerThread(platform, {core.group, core.number});
  WaitForGo(s.control);
  std::int32_t k = 0;
  for (; k < s.warm; ++k) {
    s.mail.request.store(k, kRelaxed);
    while (s.mail.reply.load(kRelaxed) != k) _mm_pause();
  }
  const std::int32_t end = s.warm + s.count;
  for (; k < end; ++k) {
    const std::uint64_t t0 = counter.Open();
    s.mail.request.store(k, kRelaxed);
    while (s.mail.reply.load(kRelaxed) != k) _mm_pause();
    const std::uint64_t t1 = counter.Close();
    s.samples.push_back(static_cast<double>(t1 - t0) * s.nsPerTick);
  }
  s.control.done.store(true, kRelaxed);
}

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};
using Matrix = std::unique_ptr<double, FreeDeleter>;

}  // namespace

std::vector<CoreProcessor> EnumerateCoreProcessors(const Platform& platform) {
  const ProcessorInformationFn function = LookUpProcessorInformation(platform).function;
  if (function == nullptr) return {};
  const ProcessorInformation info = QueryProcessorInformation(function, kRelationProcessorCore);
  if (info.result != QueryResult::kOk) return {};
  return CoreProcessorsOf(WalkProcessorRecords(info.bytes.get(), info.length));
}

PingPongStats MeasurePingPongPair(const Platform& platform, const CoreProcessor& a, const CoreProcessor& b,
                                  std::int32_t warm, std::int32_t count, double f) {
  if (!(f > 0) || count <= 0) return {};
  PairShared s;
  // Request values are 32-bit: the warm-up gives way so that the last timed
  // value still fits.
  s.warm = warm < 0 ? 0 : std::min(warm, std::numeric_limits<std::int32_t>::max() - count);
  s.count = count;
  s.nsPerTick = 1e9 / f;
  s.samples = ReserveSamples(static_cast<std::size_t>(count));

  // Lets a thread that is still waiting for go, or answering, finish.
  WorkerThreads threads(platform, [&s] {
    s.control.done.store(true, kRelaxed);
    s.control.go.store(true, kRelaxed);
  });
  const auto startFailed = [] {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  if (!threads.Start([&platform, &s, &b] { RespondPingPong(platform, s, b); })) throw startFailed();
  const bool initiatorStarted = WithTsc(platform, [&](const auto& counter) {
    return threads.Start([&platform, counter, &s, &a] { InitiatePingPong(platform, counter, s, a); });
  });
  if (!initiatorStarted) throw startFailed();
  s.control.go.store(true, kRelaxed);
  if (!threads.JoinAll()) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  return SummariseRoundTrips(s.samples);
}

std::int32_t RunPingPongLatency(std::int32_t warmupRoundTrips, std::int32_t samples, double** outMean,
                                double** outMedian, double** outP95, double** outP99, double** outMin, double** outMax,
                                std::int32_t* outCoreCount) {
  double** const outs[6] = {outMean, outMedian, outP95, outP99, outMin, outMax};
  bool allGiven = true;
  for (double** out : outs) {
    if (out == nullptr)
      allGiven = false;
    else
      *out = nullptr;
  }
  const auto fail = [outCoreCount] {
    if (outCoreCount != nullptr) *outCoreCount = 0;
    return 0;
  };
  if (!allGiven) return fail();

  const Platform& platform = CurrentPlatform();
  const std::vector<CoreProcessor> cores = EnumerateCoreProcessors(platform);
  const std::size_t c = cores.size();
  if (c == 0 || c > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return fail();
  if (outCoreCount != nullptr) *outCoreCount = static_cast<std::int32_t>(c);

  const double f = CalibratePlainTscOverTenthSecond(platform);
  if (!(f > 0)) return fail();

  // calloc checks c * c * 8 for overflow itself and hands back zeros.
  Matrix matrices[6];
  for (Matrix& m : matrices) {
    m.reset(static_cast<double*>(std::calloc(c * c, sizeof(double))));
    if (m == nullptr) return 0;
  }

  for (std::size_t i = 0; i < c; ++i) {
    for (std::size_t j = 0; j < c; ++j) {
      if (i == j) continue;
      const PingPongStats r = MeasurePingPongPair(platform, cores[i], cores[j], warmupRoundTrips, samples, f);
      const double fields[6] = {r.mean, r.median, r.p95, r.p99, r.min, r.max};
      for (int k = 0; k < 6; ++k) matrices[k].get()[i * c + j] = fields[k];
    }
  }
  for (int k = 0; k < 6; ++k) *outs[k] = matrices[k].release();
  return 1;
}

void FreeMatricesLatency(double* mean, double* median, double* p95, double* p99, double* min, double* max) {
  for (double* m : {mean, median, p95, p99, min, max}) std::free(m);
}

}  // namespace memprobe
