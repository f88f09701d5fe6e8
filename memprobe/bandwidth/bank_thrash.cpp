#include "bandwidth/bank_thrash.h"

#include "bandwidth/bank_thrash_walk.h"
#include "latency/chain_walk.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"
#include "timing/tsc.h"

namespace memprobe {

// The timed walk, read once with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn
//   build/win64/memprobe/CMakeFiles/memprobe_core.dir/bandwidth/bank_thrash.cpp.obj
// between the two `lfence; rdtscp` pairs: per group sixteen dependent
// `mov (%rdx),%rdx` and one `add; cmp; jne` of the group counter, then up to
// fifteen single dependent loads, each followed by a compare with the rest
// count (the HardwareTsc instantiation).
void MeasureBankThrash(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t cpu, std::uint32_t seed,
                       double* outLineGiBps, double* outNsPerAccess) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (outLineGiBps == nullptr || outNsPerAccess == nullptr) return;
  *outLineGiBps = *outNsPerAccess = 0.0;
  if (bufferMiB == 0 || passes <= 0) return;

  const std::uint64_t n = BankThrashNodeCount(bufferMiB);
  NodeBuffer buffer(n);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  const ChainNode* start = BuildPointerChain(buffer.nodes(), n, true, seed);
  platform.followChain(start, n);  // one untimed lap, back at start
  CacheLineFlush(platform)(buffer.begin(), NodeBufferBytes(n));

  const double f = CachedTscFrequency(platform);
  if (f <= 0) return;
  const std::uint64_t h = BankThrashAccessCount(passes, n);
  const TimedWalk walk = WithTsc(platform, [&](const auto& counter) { return TimeUnrolledWalk(counter, start, h); });
  const BankThrashFigures figures = BankThrashFiguresOf(walk.ticks, h, f);
  *outNsPerAccess = figures.nsPerAccess;
  *outLineGiBps = figures.lineGiBps;
}

}  // namespace memprobe
