#include "headline.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "figure_ids.h"

namespace report {

namespace {

const Figure* FindFigure(const Report& r, const std::string& id) {
  for (const Figure* f : AllFigures(r)) {
    if (f->id == id) return f;
  }
  return nullptr;
}

const Section* FindSection(const Report& r, const std::string& id) {
  for (const Section& s : r.sections) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::string Bytes(double bytes) {
  char text[32];
  if (bytes >= 1048576) {
    std::snprintf(text, sizeof text, "%g MiB", bytes / 1048576);
  } else {
    std::snprintf(text, sizeof text, "%g KiB", bytes / 1024);
  }
  return text;
}

std::string Value(double value, const std::string& unit) {
  char text[48];
  std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : "%.3g %s", value, unit.c_str());
  return text;
}

HeadlineItem Missing(const std::string& name, const std::string& why) { return {.name = name, .text = why}; }

// The item of one figure, `what` saying what it is beside its value.
HeadlineItem Of(const Report& r, const std::string& name, const std::string& id, const std::string& what) {
  const Figure* f = FindFigure(r, id);
  if (f == nullptr) return Missing(name, "not measured: the report has no " + id);
  if (!f->notAvailable.empty())
    return {
        .name = name, .figureId = id, .unit = f->unit, .text = "not available on this platform: " + f->notAvailable};
  const double median = Summarise(f->repetitions).median;
  return {.name = name,
          .figureId = id,
          .available = true,
          .value = median,
          .unit = f->unit,
          .verdict = StabilityText(StabilityOf(*f)),
          .text = Value(median, f->unit) + (what.empty() ? "" : " " + what)};
}

void AddLatencies(const Report& r, std::vector<HeadlineItem>& out) {
  // Per level the size of one cache (data or unified).
  std::map<std::uint32_t, std::uint64_t> levels;
  for (const CacheLevel& c : r.machine.caches) {
    if (c.type == "instruction" || c.type == "trace") continue;
    levels[c.level] = std::max(levels[c.level], c.sizeBytes);
  }
  const Section* ladder = FindSection(r, ids::kLatencySection);
  double below = 0;
  for (const auto& [level, bytes] : levels) {
    std::string name = "L";
    name += std::to_string(level) + " latency";
    const double size = static_cast<double>(bytes), lower = below > 0 ? below : size / 8;
    below = std::max(below, size);
    if (ladder == nullptr) {
      out.push_back(Missing(name, "not measured: the latency stage did not run"));
      continue;
    }
    // The largest ladder point inside the level at or below its middle on a
    // log scale (the smallest inside it when none is that small).
    const Figure* best = nullptr;
    const Figure* smallest = nullptr;
    for (const Figure& f : ladder->figures) {
      const double b = f.x * 1048576;
      // A point at a cache's own size sits on the cliff where its chain half fits.
      const bool edge =
          std::any_of(f.defines.begin(), f.defines.end(), [](const auto& d) { return d.first == "cacheEdge"; });
      if (b <= lower || b > size || edge) continue;
      if (smallest == nullptr || f.x < smallest->x) smallest = &f;
      if (b * b <= lower * size && (best == nullptr || f.x > best->x)) best = &f;
    }
    if (best == nullptr) best = smallest;
    if (best == nullptr) {
      out.push_back(Missing(name, "not measured: no working set of the ladder lies inside L" + std::to_string(level) +
                                      " (" + Bytes(size) + ")"));
    } else {
      out.push_back(Of(r, name + " (" + Bytes(size) + ")", best->id, "at " + best->label));
    }
  }
  if (ladder == nullptr || ladder->figures.empty()) {
    out.push_back(Missing("DRAM latency", "not measured: the latency stage did not run"));
  } else {
    out.push_back(Of(r, "DRAM latency", ladder->figures.back().id, "at " + ladder->figures.back().label));
  }
}

std::string PairOf(const Report& r, const std::string& id) {
  if (const Figure* f = FindFigure(r, id)) {
    for (const auto& [name, value] : f->defines) {
      if (name == "pair") return value;
    }
  }
  return "";
}

}  // namespace

double FlatteningChains(const std::vector<double>& counts, const std::vector<double>& efficiency) {
  if (counts.empty() || counts.size() != efficiency.size()) return 0;
  for (std::size_t k = 0; k + 1 < counts.size(); ++k) {
    if (counts[k] <= 0 || efficiency[k] <= 0) continue;
    const double more = counts[k + 1] / counts[k] - 1, gain = efficiency[k + 1] / efficiency[k] - 1;
    if (gain < more / 2) return counts[k];
  }
  return counts.back();
}

std::vector<HeadlineItem> Headline(const Report& r) {
  std::vector<HeadlineItem> out;
  AddLatencies(r, out);
  out.push_back(Of(r, "bandwidth, one thread", ids::kBandwidthRead, "read"));
  out.push_back(Of(r, "bandwidth, every processor", ids::kGameBandwidthRead, "read"));
  const std::string near = PairOf(r, ids::kNearestHandOver), far = PairOf(r, ids::kFarthestHandOver);
  out.push_back(
      Of(r, "nearest core pair", ids::kNearestRoundTrip, "round trip" + (near.empty() ? "" : ", processors " + near)));
  out.push_back(
      Of(r, "farthest core pair", ids::kFarthestRoundTrip, "round trip" + (far.empty() ? "" : ", processors " + far)));

  const Section* mlp = FindSection(r, ids::kMlpSection);
  if (mlp == nullptr || mlp->figures.empty()) {
    out.push_back(Missing("memory-level parallelism", "not measured: the parallelism stage did not run"));
  } else {
    std::vector<double> counts, medians;
    std::string verdict = "stable";
    for (const Figure& f : mlp->figures) {
      counts.push_back(f.x);
      medians.push_back(Summarise(f.repetitions).median);
      if (StabilityOf(f) != Stability::kStable) verdict = "noisy";
    }
    const double flat = FlatteningChains(counts, medians);
    char text[128];
    if (flat == counts.back()) {
      std::snprintf(text, sizeof text, "still rising at %.0f chains (%.3g x)", flat, medians.back());
    } else {
      std::snprintf(text, sizeof text, "flattens at %.0f chains", flat);
    }
    std::string id;
    for (const Figure& f : mlp->figures) {
      if (f.x == flat) id = f.id;
    }
    out.push_back({.name = "memory-level parallelism",
                   .figureId = id,
                   .available = true,
                   .value = flat,
                   .unit = "chains",
                   .verdict = verdict,
                   .text = text});
  }
  out.push_back(Of(r, "stutter under load", ids::kStutterP99, "99th percentile per access"));
  return out;
}

}  // namespace report
