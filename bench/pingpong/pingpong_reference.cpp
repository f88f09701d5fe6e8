// Native reference for the ping-pong benchmark: Linux threads pinned with the
// scheduler's affinity, the same two mailboxes in one line, the same fences
// around the counter reads, and the same one-line counter protocol for the
// one-way figure. Written apart from the library on purpose.
//   pingpong_reference matrix WARMUP SAMPLES CPU...
//   pingpong_reference pair ROUND_TRIPS CPU RESPONDER SAMPLES
// Prints one JSON object.
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

inline std::uint64_t FenceThenTsc() {
  std::uint32_t lo, hi, aux;
  asm volatile("lfence\n\trdtscp" : "=a"(lo), "=d"(hi), "=c"(aux)::"memory");
  return (std::uint64_t{hi} << 32) | lo;
}

inline std::uint64_t TscThenFence() {
  std::uint32_t lo, hi, aux;
  asm volatile("rdtscp\n\tlfence" : "=a"(lo), "=d"(hi), "=c"(aux)::"memory");
  return (std::uint64_t{hi} << 32) | lo;
}

void Pin(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<unsigned>(cpu), &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Ticks per second against the monotonic clock over 0.1 s.
double TscHz() {
  using Clock = std::chrono::steady_clock;
  const auto c0 = Clock::now();
  const std::uint64_t t0 = __rdtsc();
  while (Clock::now() - c0 < std::chrono::milliseconds(100)) {
  }
  const std::uint64_t t1 = __rdtsc();
  return static_cast<double>(t1 - t0) / std::chrono::duration<double>(Clock::now() - c0).count();
}

double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const double pos = static_cast<double>(v.size() - 1) * 0.5;
  const auto i = static_cast<std::size_t>(pos);
  const double f = pos - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

double Percentile(std::vector<double>& v, double q) {
  std::sort(v.begin(), v.end());
  const double pos = static_cast<double>(v.size() - 1) * q;
  const auto i = static_cast<std::size_t>(pos);
  const double f = pos - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

struct alignas(64) Mailboxes {
  std::atomic<std::int32_t> request{-1};
  std::atomic<std::int32_t> reply{-1};
};
struct alignas(64) Flags {
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
};

// Median round trip of one ordered pair in nanoseconds, two fresh threads.
double PairMedian(int initiatorCpu, int responderCpu, int warm, int count, double nsPerTick) {
  Mailboxes mail;
  Flags flags;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  std::thread responder([&] {
    Pin(responderCpu);
    while (!flags.go.load(kRelaxed)) _mm_pause();
    const int n = warm + count;
    int i = 0;
    while (!flags.done.load(kRelaxed)) {
      if (mail.request.load(kRelaxed) == i) {
        mail.reply.store(i, kRelaxed);
        if (++i >= n) break;
      } else {
        _mm_pause();
      }
    }
  });
  std::thread initiator([&] {
    Pin(initiatorCpu);
    while (!flags.go.load(kRelaxed)) _mm_pause();
    int k = 0;
    for (; k < warm; ++k) {
      mail.request.store(k, kRelaxed);
      while (mail.reply.load(kRelaxed) != k) _mm_pause();
    }
    for (; k < warm + count; ++k) {
      const std::uint64_t t0 = FenceThenTsc();
      mail.request.store(k, kRelaxed);
      while (mail.reply.load(kRelaxed) != k) _mm_pause();
      const std::uint64_t t1 = TscThenFence();
      samples.push_back(static_cast<double>(t1 - t0) * nsPerTick);
    }
    flags.done.store(true, kRelaxed);
  });
  flags.go.store(true, kRelaxed);
  initiator.join();
  responder.join();
  return Median(samples);
}

int Matrix(int warm, int count, const std::vector<int>& cpus) {
  const auto start = std::chrono::steady_clock::now();
  const double nsPerTick = 1e9 / TscHz();
  const std::size_t n = cpus.size();
  std::vector<double> median(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) median[i * n + j] = PairMedian(cpus[i], cpus[j], warm, count, nsPerTick);
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"wall_s\": %.6f, \"median\": [", wall);
  for (std::size_t k = 0; k < n * n; ++k) std::printf("%s%.3f", k ? ", " : "", median[k]);
  std::printf("]}\n");
  return 0;
}

struct alignas(64) CounterLine {
  std::atomic<std::uint32_t> counter{0};
  std::atomic<bool> stop{false};
};

// One-way hand-over: batches of round trips on one counter line, odd values
// from the measuring thread, even answers from the responder.
int Pair(int rounds, int cpu, int responderCpu, int count) {
  CounterLine line;
  std::atomic<bool> go{false};
  std::thread responder([&] {
    Pin(responderCpu);
    while (!go.load(kRelaxed) && !line.stop.load(kRelaxed)) _mm_pause();
    std::uint32_t last = 0;
    while (!line.stop.load(kRelaxed)) {
      const std::uint32_t c = line.counter.load(kRelaxed);
      if ((c & 1u) != 0 && c != last) {
        last = c + 1;
        line.counter.store(c + 1, kRelaxed);
      }
      _mm_pause();
    }
  });
  Pin(cpu);
  const double f = TscHz();
  go.store(true, kRelaxed);
  std::vector<double> samples;
  std::uint32_t v = 0;
  for (int s = 0; s < count; ++s) {
    const std::uint64_t t0 = FenceThenTsc();
    for (int r = 0; r < rounds; ++r) {
      line.counter.store(v + 1, kRelaxed);
      while (line.counter.load(kRelaxed) < v + 2) _mm_pause();
      v += 2;
    }
    const std::uint64_t t1 = FenceThenTsc();
    samples.push_back(static_cast<double>(t1 - t0) * 1e9 / f / rounds * 0.5);
  }
  line.stop.store(true, kRelaxed);
  responder.join();
  std::printf("{\"median\": %.3f, \"p95\": %.3f, \"p99\": %.3f}\n", Percentile(samples, 0.5), Percentile(samples, 0.95),
              Percentile(samples, 0.99));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "matrix" && argc >= 5) {
    std::vector<int> cpus;
    for (int k = 4; k < argc; ++k) cpus.push_back(std::atoi(argv[k]));
    return Matrix(std::atoi(argv[2]), std::atoi(argv[3]), cpus);
  }
  if (mode == "pair" && argc == 6)
    return Pair(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr,
               "usage: pingpong_reference matrix WARMUP SAMPLES CPU... | pair ROUND_TRIPS CPU RESPONDER SAMPLES\n");
  return 2;
}
