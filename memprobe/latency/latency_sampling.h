#pragma once
// The sampling loops of the latency distribution and the raw latency
// histogram: each sample is `hopsPerSample` dependent loads along a closed
// chain between two counter reads, and the walk goes on from where the last
// sample stopped. Binning and statistics happen between samples, outside the
// timed interval. The counter is a parameter so a test can script its ticks:
// Open() is the fenced read (lfence; rdtscp), Bare() rdtscp alone.
#include <cstdint>

#include "memory/chain.h"
#include "latency/latency_samples.h"

namespace memprobe {

struct SamplingPlan {
  std::int32_t hopsPerSample;  // >= 1
  std::int32_t samples;        // >= 1
  double tscHz;                // > 0
  double thresholdNs;
};

// Stores value where the caller gave a place for it.
template <typename T>
void StoreIfGiven(T* out, T value) {
  if (out != nullptr) *out = value;
}

// hopsPerSample < 1 is taken as 1.
inline std::int32_t HopsPerSample(std::int32_t requested) { return requested < 1 ? 1 : requested; }

// `hops` dependent loads from p; returns the node reached.
inline const ChainNode* Hop(const ChainNode* p, std::int32_t hops) {
  for (std::int32_t i = 0; i < hops; ++i) p = p->next;
  return p;
}

// Nanoseconds per hop of one sample: ticks x (1e9 / f) x (1 / hops).
struct SampleScale {
  double nsPerTick;
  double perHop;
  double operator()(std::uint64_t ticks) const { return static_cast<double>(ticks) * nsPerTick * perHop; }
};

inline SampleScale ScaleOf(const SamplingPlan& plan) { return {1e9 / plan.tscHz, 1.0 / plan.hopsPerSample}; }

// Samples into `histogram` (plan.samples counts over bins.count counters,
// zeroed by the caller) and `stats`, each sample between two fenced reads,
// after one bare read whose value is dropped; returns where the walk stopped.
template <typename Counter>
const ChainNode* SampleIntoBins(const Counter& counter, const ChainNode* p, const SamplingPlan& plan,
                                const LatencyBins& bins, std::int32_t* histogram, RunningStats& stats) {
  const SampleScale scale = ScaleOf(plan);
  counter.Bare();
  for (std::int32_t s = 0; s < plan.samples; ++s) {
    const std::uint64_t t0 = counter.Open();
    p = Hop(p, plan.hopsPerSample);
    const std::uint64_t t1 = counter.Open();
    const double value = scale(t1 - t0);
    ++histogram[BinIndex(bins, value)];
    stats.Add(value, plan.thresholdNs);
  }
  return p;
}

// Samples into out[0 .. plan.samples) in measurement order and `stats`, each
// sample between two bare reads, after one bare read whose value is dropped;
// returns where the walk stopped.
template <typename Counter>
const ChainNode* SampleIntoArray(const Counter& counter, const ChainNode* p, const SamplingPlan& plan, double* out,
                                 RunningStats& stats) {
  const SampleScale scale = ScaleOf(plan);
  counter.Bare();
  for (std::int32_t s = 0; s < plan.samples; ++s) {
    const std::uint64_t t0 = counter.Bare();
    p = Hop(p, plan.hopsPerSample);
    const std::uint64_t t1 = counter.Bare();
    const double value = scale(t1 - t0);
    out[s] = value;
    stats.Add(value, plan.thresholdNs);
  }
  return p;
}

}  // namespace memprobe
