#include "workloads/game_sim_stutter.h"

#include <immintrin.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "latency/chain_walk.h"
#include "latency/pingpong_stats.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "platform/platform.h"
#include "statistics/percentile.h"
#include "threads/pinned_thread_scope.h"
#include "threads/worker_threads.h"
#include "timing/tsc.h"
#include "workloads/hop_timing.h"
#include "workloads/stutter_plan.h"

namespace memprobe {

std::uint32_t RunStutterWorker(const StutterWorker* record) {
  PinnedThreadScope scope(record->cpu);
  record->ready->fetch_add(1, std::memory_order_acq_rel);
  while (!record->start->load(std::memory_order_acquire)) {
    if (!record->running->load(std::memory_order_acquire)) break;
    _mm_pause();
  }
  CopyBlocksUntilStopped(record->source.data(), record->destination.data(), record->source.size(),
                         StutterPauseCount(record->intensity), *record->running);
  return 0;
}

namespace {

// The control every worker polls, each flag on a cache line of its own, so
// the workers' increments of ready never touch the lines they spin on.
struct StutterControl {
  alignas(64) std::atomic<bool> running{true};
  alignas(64) std::atomic<std::int32_t> ready{0};
  alignas(64) std::atomic<bool> start{false};
};

std::unique_ptr<StutterWorker[]> MakeRecords(std::int32_t count) {
  // A negative count is refused as the record array itself would refuse it.
  if (count < 0) throw VectorTooLong();
  std::unique_ptr<StutterWorker[]> records(new (std::nothrow) StutterWorker[static_cast<std::size_t>(count)]);
  if (!records) throw BadAllocation();
  return records;
}

std::vector<double> ReserveFrames(std::int32_t* frameCount) {
  try {
    return ReserveSamples(static_cast<std::size_t>(*frameCount));
  } catch (const BadAllocation&) {
    *frameCount = 100'000;
    return ReserveSamples(100'000);
  }
}

}  // namespace

void MeasureGameSimStutter(std::uint64_t bufferMiB, std::int32_t accessesPerFrame, std::int32_t workerCount,
                           std::int32_t workerIntensity, std::int32_t cpu, std::int32_t frames, double* outMedianNs,
                           double* outP99Ns, double* outStutterPercent) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (outMedianNs == nullptr || outP99Ns == nullptr) return;
  *outMedianNs = 0.0;
  *outP99Ns = 0.0;
  if (outStutterPercent) *outStutterPercent = 0.0;

  const std::int32_t accesses = std::max(1, accessesPerFrame);
  std::int32_t frameCount = std::max(1000, frames);
  const std::uint64_t nodes = std::max<std::uint64_t>(16384, NodeCountForMiB(bufferMiB));
  NodeBuffer simulation(nodes);
  LockBuffer(platform, simulation.begin(), simulation.end(), sizeof(ChainNode));
  const ChainNode* p = BuildPointerChain(simulation.nodes(), nodes, true, 12345);
  TouchPages(simulation.nodes(), nodes);

  StutterControl control;
  // Declared before the thread owner, so they outlive every worker.
  std::unique_ptr<StutterWorker[]> records = MakeRecords(workerCount);
  const std::vector<std::int32_t> cpus = AssignStutterWorkerCpus(workerCount, cpu);
  if (workerCount > 0 && !platform.cpuFeatures().avx2) return;  // the copy loop is AVX

  WorkerThreads workers(
      platform, [&control] { control.running.store(false, std::memory_order_release); },
      static_cast<std::size_t>(workerCount));
  for (std::int32_t w = 0; w < workerCount; ++w) {
    StutterWorker& record = records[static_cast<std::size_t>(w)];
    record.source.Assign(kStutterArrayElements, 1);
    record.destination.Assign(kStutterArrayElements, 0);
    LockBuffer(platform, record.source.begin(), record.source.end(), sizeof(std::int32_t));
    LockBuffer(platform, record.destination.begin(), record.destination.end(), sizeof(std::int32_t));
    record.intensity = workerIntensity;
    record.running = &control.running;
    record.ready = &control.ready;
    record.start = &control.start;
    record.cpu = cpus[static_cast<std::size_t>(w)];
    if (!workers.Start([&record] { RunStutterWorker(&record); })) {
      workers.Release();
      workers.JoinAll();
      return;
    }
  }
  while (control.ready.load(std::memory_order_acquire) < workerCount) _mm_pause();
  control.start.store(true, std::memory_order_release);

  const std::int64_t settleFrom = platform.steadyNowNs();
  while (platform.steadyNowNs() - settleFrom < 100'000'000) _mm_pause();

  std::vector<double> samples = ReserveFrames(&frameCount);
  samples.resize(static_cast<std::size_t>(frameCount));
  const double scale = (1e9 / CachedTscFrequency(platform)) / accesses;
  WithTsc(platform, [&](auto counter) { TimeFrames(p, accesses, samples.size(), scale, samples.data(), counter); });

  control.running.store(false, std::memory_order_release);
  workers.JoinAll();

  std::sort(samples.begin(), samples.end());
  *outMedianNs = InterpolatedPercentile(samples.data(), samples.size(), 0.5);
  *outP99Ns = InterpolatedPercentile(samples.data(), samples.size(), 0.99);
  if (outStutterPercent) *outStutterPercent = StutterPercent(samples.data(), samples.size());
}

}  // namespace memprobe
