/*
 * Matches the figures of two reports by id and gives each a verdict. CompareReports summarises
 * both sides, asks NotComparable whether the definitions allow a comparison, and only then lets
 * Judge weigh the ratio, the threshold and the rank test. Judge reads the summaries, round counts,
 * ratio and threshold from the FigureChange, so these must be filled in before it is called. A
 * busy machine in either report affects the verdicts of the whole comparison.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "figure_ids.h"
#include "html_page.h"

namespace report {

namespace {

// Definition entries that hold a measured value rather than a choice: the
// threshold a count of samples is taken above (twice the DRAM latency).
bool IsMeasuredValue(const std::string& name) { return name == "thresholdNs"; }

// Both texts must be numbers from start to end, so the "-" that DefinitionDifference puts for a
// missing entry never matches. The difference is relative to the older value, hence the refusal of
// x <= 0: "200" and "210" differ by 0.05.
bool SameMeasuredValue(const std::string& a, const std::string& b) {
  char* endA = nullptr;
  char* endB = nullptr;
  const double x = std::strtod(a.c_str(), &endA), y = std::strtod(b.c_str(), &endB);
  if (endA == a.c_str() || *endA != '\0' || endB == b.c_str() || *endB != '\0' || x <= 0) return false;
  return std::fabs(y / x - 1) <= kCentralThreshold;
}

// The "pair" of a definition; empty when it names none.
std::string PairOf(const Definition& d) {
  for (const auto& [name, value] : d) {
    if (name == "pair") return value;
  }
  return "";
}

// Why two figures of one id are not to be compared; empty when they are.
std::string NotComparable(const Report& older, const Figure& a, const Report& newer, const Figure& b) {
  // The old report is asked first, so a figure available in neither gives the old report's reason.
  if (!a.notAvailable.empty()) return "not available in the old report: " + a.notAvailable;
  if (!b.notAvailable.empty()) return "not available in the new report: " + b.notAvailable;
  // One report without definitions is enough to fall back to comparing labels.
  if (older.recordsDefinitions && newer.recordsDefinitions) {
    std::string why = DefinitionDifference(a.defines, b.defines);
    // A pair each run picked from its own matrix: the pairs themselves compare by their own figures.
    const std::string oldPair = PairOf(a.defines), newPair = PairOf(b.defines);
    // The differing pair is already named in `why`; this adds the ids under which each pair's own
    // round trip can be looked up.
    if (!oldPair.empty() && !newPair.empty() && oldPair != newPair) {
      why += "; the pairs' own round trips: " + ids::CorePairId(oldPair) + " and " + ids::CorePairId(newPair);
    }
    return why;
  }
  if (a.label != b.label) return "\"" + a.label + "\" against \"" + b.label + "\"";
  return "";
}

std::string Percent(double fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f %%", fraction * 100);
  return text;
}

// The checks run from the weakest finding to the strongest and the first that applies decides, so
// their order matters. A figure must be beyond its threshold and have a significant test before
// its direction is looked at.
void Judge(const Figure& a, const Figure& b, const std::string& busy, FigureChange& c) {
  const Summary &x = c.older, &y = c.newer;
  c.tested = true;
  // Run before any return, so that p is shown for every comparable figure, unchanged ones too.
  c.test = MannWhitney(a.repetitions, b.repetitions);
  // The first test also catches figures that are zero on both sides, which have no ratio. The
  // second takes a move from 200 to 200.08, ratio 1.0004, as unchanged.
  if ((x.median == y.median && x.min == y.min && x.max == y.max) ||
      (x.median != 0 && std::fabs(c.ratio - 1) < 0.0005)) {  // what the table shows as 1.000
    c.verdict = Verdict::kUnchanged;
    return;
  }
  // Without an older median to divide by, any nonzero new median counts as beyond. Otherwise, with
  // a threshold of 0.05, 200 to 212 (ratio 1.06) is beyond and 200 to 208 (1.04) is not.
  const bool beyond = x.median != 0 ? std::fabs(c.ratio - 1) > c.threshold : y.median != 0;
  char text[160];
  if (!beyond) {
    c.verdict = Verdict::kWithinNoise;
    c.reason = "medians within the threshold of " + Percent(c.threshold);
    return;
  }
  // The smallest reachable p depends on the round counts alone. In an exact two-sided test, 4 and
  // 4 rounds reach 2/70, about 0.029, and can never pass 0.01; 5 and 5 reach 2/252, about 0.008.
  // Asking this before looking at p keeps "too few rounds" apart from "no difference".
  const double smallest = SmallestRankTestP(a.repetitions.size(), b.repetitions.size());
  if (smallest >= kSignificance) {
    c.verdict = Verdict::kTooFewRounds;
    std::snprintf(text, sizeof text, "%zu and %zu rounds: the rank test cannot go below p = %.2g", c.olderRounds,
                  c.newerRounds, smallest);
    c.reason = text;
    return;
  }
  if (c.test.p >= kSignificance) {
    c.verdict = Verdict::kWithinNoise;
    std::snprintf(text, sizeof text, "the rounds do not differ: p %.2g, not below %.2g", c.test.p, kSignificance);
    c.reason = text;
    return;
  }
  // Comes before the busy check, so a figure with no better way is called changed even when a
  // machine was busy.
  if (c.better == Better::kNone) {
    c.verdict = Verdict::kChanged;
    return;
  }
  if (!busy.empty()) {
    c.verdict = Verdict::kChangedWhileBusy;
    c.reason = busy;
    return;
  }
  const bool up = y.median > x.median;
  // Lower is better and the median rose: true == true, regressed. Higher is better and it fell:
  // false == false, also regressed. The mixed cases are improvements.
  c.verdict = (c.better == Better::kLower) == up ? Verdict::kRegressed : Verdict::kImproved;
}

// Both value flags are set from the one figure given; the caller must then correct the flag of the
// other side.
FigureChange Start(const Figure& f) {
  return {.id = f.id,
          .label = f.label,
          .unit = f.unit,
          .better = f.better,
          .olderValue = f.notAvailable.empty(),
          .newerValue = f.notAvailable.empty()};
}

// Which reports were taken on a busy machine, for the verdict's reason; empty when neither.
std::string BusyReports(const Report& older, const Report& newer) {
  const bool a = IsBusy(older.busy), b = IsBusy(newer.busy);
  if (!a && !b) return "";
  return std::string(a && b ? "both reports" : a ? "the old report" : "the new report") + " taken on a busy machine";
}

}  // namespace

const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kUnchanged:
      return "unchanged";
    case Verdict::kWithinNoise:
      return "within noise";
    case Verdict::kTooFewRounds:
      return "too few rounds to tell";
    case Verdict::kImproved:
      return "improved";
    case Verdict::kRegressed:
      return "REGRESSED";
    case Verdict::kChanged:
      return "changed";
    case Verdict::kChangedWhileBusy:
      return "changed while busy";
    case Verdict::kNotComparable:
      return "not comparable";
    case Verdict::kOnlyOld:
      return "only in old";
    // Leaves the switch for the return below it, so every path of the function returns a text.
    case Verdict::kOnlyNew:
      break;
  }
  return "only in new";
}

std::vector<FigureChange> CompareReports(const Report& older, const Report& newer) {
  std::map<std::string, const Figure*> newById;
  // emplace keeps the first figure when an id occurs twice.
  for (const Figure* f : AllFigures(newer)) newById.emplace(f->id, f);
  const std::string busy = BusyReports(older, newer);
  std::vector<FigureChange> out;
  for (const Figure* f : AllFigures(older)) {
    FigureChange c = Start(*f);
    c.older = Summarise(f->repetitions);
    c.olderRounds = f->repetitions.size();
    const auto found = newById.find(f->id);
    if (found == newById.end()) {
      c.verdict = Verdict::kOnlyOld;
      c.newerValue = false;
    } else {
      const Figure& g = *found->second;
      c.newerValue = g.notAvailable.empty();
      c.newer = Summarise(g.repetitions);
      c.newerRounds = g.repetitions.size();
      c.threshold = std::max(f->threshold, g.threshold);
      c.reason = NotComparable(older, *f, newer, g);
      if (!c.reason.empty()) {
        c.verdict = Verdict::kNotComparable;
      } else {
        // 0 stands for "no ratio" here, and Judge and the output forms treat it so.
        c.ratio = c.older.median != 0 ? c.newer.median / c.older.median : 0;
        Judge(*f, g, busy, c);
      }
      // What remains in the map after this loop is what only the new report has; the second loop
      // relies on that.
      newById.erase(found);
    }
    out.push_back(c);
  }
  for (const Figure* f : AllFigures(newer)) {
    if (newById.count(f->id) == 0) continue;
    FigureChange c = Start(*f);
    c.newer = Summarise(f->repetitions);
    c.newerRounds = f->repetitions.size();
    c.verdict = Verdict::kOnlyNew;
    c.olderValue = false;
    out.push_back(c);
  }
  return out;
}

std::string DefinitionDifference(const Definition& older, const Definition& newer) {
  std::map<std::string, std::pair<std::string, std::string>> both;
  // The map sorts by name, so the order in which names first appear is kept here for the text.
  std::vector<std::string> order;
  for (const auto& [name, value] : older) {
    if (both.count(name) == 0) order.push_back(name);
    // A name given twice keeps its last value.
    both[name] = {value, "-"};
  }
  for (const auto& [name, value] : newer) {
    if (both.count(name) == 0) {
      order.push_back(name);
      both[name] = {"-", value};
    } else {
      both[name].second = value;
    }
  }
  std::vector<std::string> parts;
  for (const std::string& name : order) {
    const auto& [a, b] = both[name];
    if (a == b || (IsMeasuredValue(name) && SameMeasuredValue(a, b))) continue;
    parts.push_back(name + " " + a + " against " + b);
  }
  return Join(parts, "; ");
}

std::vector<std::string> ComparisonWarnings(const Report& older, const Report& newer) {
  std::vector<std::string> out;
  const std::pair<const char*, const Report*> sides[] = {{"old", &older}, {"new", &newer}};
  for (const auto& [name, r] : sides) {
    char line[320];
    if (IsBusy(r->busy)) {
      std::snprintf(line, sizeof line,
                    "warning: the %s report was taken on a busy machine (other work %.0f %% before, %.0f %% during "
                    "the run); its figures may not be trusted and none is called REGRESSED",
                    name, r->busy.beforePercent, r->busy.duringPercent);
      out.push_back(line);
    }
    if (!r->recordsDefinitions) {
      std::snprintf(line, sizeof line,
                    "note: the %s report (format 1) records no definitions; figures are compared when their labels "
                    "match",
                    name);
      out.push_back(line);
    }
  }
  return out;
}

// Changes seen while busy do not count, and an empty comparison gives false.
bool AnyRegression(const std::vector<FigureChange>& changes) {
  return std::any_of(changes.begin(), changes.end(),
                     [](const FigureChange& c) { return c.verdict == Verdict::kRegressed; });
}

}  // namespace report
