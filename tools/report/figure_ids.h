#pragma once
// The ids of the sections and figures that more than the stage making them
// refers to: the headline, the report's own later stages and the
// comparison's rules. The stages name their figures with these, so that a
// renamed figure cannot leave its readers behind. Portable.
#include <cstdint>
#include <string>

namespace report::ids {

// Sections.
inline constexpr char kLatencySection[] = "latency";
inline constexpr char kCoreToCoreSection[] = "c2c";
inline constexpr char kHandOverSection[] = "pairs";
inline constexpr char kMlpSection[] = "mlp";
inline constexpr char kDistributionSection[] = "distribution";
inline constexpr char kHistogramSection[] = "distribution/histogram";

// Figures.
inline constexpr char kBandwidthRead[] = "bandwidth/read";
inline constexpr char kGameBandwidthRead[] = "gamebandwidth/readGiBps";
inline constexpr char kNearestRoundTrip[] = "c2c/nearest";
inline constexpr char kMedianRoundTrip[] = "c2c/median";
inline constexpr char kFarthestRoundTrip[] = "c2c/farthest";
inline constexpr char kNearestHandOver[] = "pairs/nearestMedianNs";
inline constexpr char kFarthestHandOver[] = "pairs/farthestMedianNs";
inline constexpr char kStutterP99[] = "stutter/p99Ns";
inline constexpr char kSampleMedian[] = "samples/medianNs";
inline constexpr char kSampleP99[] = "samples/p99Ns";
inline constexpr char kAboveThreshold[] = "distribution/aboveThreshold";

// "latency/16MiB": the ladder's point at a working set of `mib` MiB.
inline std::string LatencyId(std::uint64_t mib) {
  return std::string(kLatencySection) + "/" + std::to_string(mib) + "MiB";
}

// "distribution/bin7": bin `bin` (from 0) of the latency histogram.
inline std::string HistogramBinId(int bin) { return "distribution/bin" + std::to_string(bin); }

// "c2c/pair/0-9": the round trip between the cores labelled `a` and `b`,
// or of the pair "a-b".
inline std::string CorePairId(const std::string& pair) { return std::string(kCoreToCoreSection) + "/pair/" + pair; }
inline std::string CorePairId(const std::string& a, const std::string& b) { return CorePairId(a + "-" + b); }

}  // namespace report::ids
