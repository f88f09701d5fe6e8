#include "bandwidth/game_like_bandwidth.h"

#include <immintrin.h>

#include <memory>
#include <new>

#include "bandwidth/game_like_plan.h"
#include "bandwidth/stream_kernels.h"
#include "abi/errors.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"
#include "threads/worker_threads.h"

namespace memprobe {

namespace {

// Pinned, ready, released: the part every routine shares around its work.
template <typename Work>
std::uint32_t RunWhenReleased(BandwidthWorker* r, Work work) {
  PinnedThreadScope scope(r->cpu);
  r->ready->fetch_add(1, std::memory_order_acq_rel);
  while (!r->go->load(std::memory_order_acquire)) _mm_pause();
  if (!r->abandon->load(std::memory_order_acquire)) work();
  return 0;
}

// One phase's control, each flag on a cache line of its own.
struct PhaseControl {
  alignas(64) std::atomic<std::int32_t> ready{0};
  alignas(64) std::atomic<bool> go{false};
  alignas(64) std::atomic<bool> abandon{false};
};

}  // namespace

std::uint32_t WriteBlocksThread(BandwidthWorker* r) {
  return RunWhenReleased(r,
                         [r] { WriteBlocks(r->target.data(), r->blockOrder.data(), r->blockOrder.size(), r->passes); });
}

std::uint32_t ReadBlocksThread(BandwidthWorker* r) {
  PinnedThreadScope scope(r->cpu);
  if (r->flushBeforeRead && r->target.data() != nullptr && r->bufferBytes != 0) {
    r->flush(r->target.data(), static_cast<std::size_t>(r->bufferBytes / 4 * 4));
  }
  r->ready->fetch_add(1, std::memory_order_acq_rel);
  while (!r->go->load(std::memory_order_acquire)) _mm_pause();
  if (r->abandon->load(std::memory_order_acquire)) return 0;
  *static_cast<volatile std::int64_t*>(&r->readSum) =
      ReadBlocks(r->target.data(), r->blockOrder.data(), r->blockOrder.size(), r->passes);
  return 0;
}

std::uint32_t CopyBlocksThread(BandwidthWorker* r) {
  return RunWhenReleased(r, [r] {
    CopyBlocks(r->source.data(), r->target.data(), r->blockOrder.data(), r->blockOrder.size(), r->passes);
  });
}

bool RunBandwidthPhase(const Platform& platform, BandwidthWorker* records, std::int32_t threads,
                       BandwidthRoutine routine, double* result, double factor) {
  PhaseControl control;
  WorkerThreads workers(
      platform,
      [&control] {
        control.abandon.store(true, std::memory_order_release);
        control.go.store(true, std::memory_order_release);
      },
      static_cast<std::size_t>(threads));
  for (std::int32_t i = 0; i < threads; ++i) {
    BandwidthWorker* record = &records[i];
    record->ready = &control.ready;
    record->go = &control.go;
    record->abandon = &control.abandon;
    if (!workers.Start([routine, record] { routine(record); })) {
      workers.Release();
      workers.JoinAll();
      return false;
    }
  }
  while (control.ready.load(std::memory_order_acquire) < threads) _mm_pause();
  const std::int64_t t0 = platform.steadyNowNs();
  control.go.store(true, std::memory_order_release);
  workers.WaitAll();
  const std::int64_t t1 = platform.steadyNowNs();  // before the handles are closed
  workers.JoinAll();
  *result = PhaseGiBps(records[0].bufferBytes, threads, records[0].passes, factor, static_cast<double>(t1 - t0));
  return true;
}

std::unique_ptr<BandwidthWorker[]> PrepareBandwidthWorkers(const Platform& platform, const GameLikePlan& plan,
                                                           std::int32_t passes, std::int32_t firstCpu,
                                                           bool flushBeforeRead) {
  std::unique_ptr<BandwidthWorker[]> records(new (std::nothrow)
                                                 BandwidthWorker[static_cast<std::size_t>(plan.threads)]);
  if (!records) throw BadAllocation();
  const FlushLinesFn flush = CacheLineFlush(platform);
  for (std::int32_t i = 0; i < plan.threads; ++i) {
    BandwidthWorker& r = records[static_cast<std::size_t>(i)];
    r.cpu = firstCpu + i;
    r.bufferBytes = plan.elements * 4;
    r.passes = passes;
    r.flushBeforeRead = flushBeforeRead;
    r.flush = flush;
    r.source.Assign(plan.elements, 1);
    r.target.Assign(plan.elements, 0);
    LockBuffer(platform, r.source.begin(), r.source.end(), sizeof(std::int32_t));
    LockBuffer(platform, r.target.begin(), r.target.end(), sizeof(std::int32_t));
    r.blockOrder = ShuffledBlockOrder(plan.elements / kBlockElements, BlockOrderSeed(static_cast<std::uint32_t>(i)));
  }
  return records;
}

void GameLikeBandwidth(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t firstCpu, std::int32_t lastCpu,
                       bool flushBeforeRead, double* outReadGiBps, double* outWriteGiBps, double* outCopyGiBps) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(-1);
  if (outReadGiBps == nullptr || outWriteGiBps == nullptr || outCopyGiBps == nullptr) return;
  *outReadGiBps = 0.0;
  *outWriteGiBps = 0.0;
  *outCopyGiBps = 0.0;
  const GameLikePlan plan = PlanGameLike(bufferMiB, passes, firstCpu, lastCpu);
  if (plan.threads == 0) return;

  const std::unique_ptr<BandwidthWorker[]> records =
      PrepareBandwidthWorkers(platform, plan, passes, firstCpu, flushBeforeRead);
  const bool measured =
      RunBandwidthPhase(platform, records.get(), plan.threads, &WriteBlocksThread, outWriteGiBps, 1) &&
      RunBandwidthPhase(platform, records.get(), plan.threads, &ReadBlocksThread, outReadGiBps, 1) &&
      RunBandwidthPhase(platform, records.get(), plan.threads, &CopyBlocksThread, outCopyGiBps, 2);
  if (!measured) {
    *outReadGiBps = 0.0;
    *outWriteGiBps = 0.0;
    *outCopyGiBps = 0.0;
  }
}

}  // namespace memprobe
