#pragma once
// `probe compare`: the figures of two reports side by side, matched by id,
// and whether each moved beyond the machine's drift. Portable.
#include <cstddef>
#include <string>
#include <vector>

#include "report_model.h"

namespace report {

// The significance at which the rank test between two reports' rounds
// counts as a difference (two-sided).
constexpr double kSignificance = 0.01;

// A figure is compared only when what defines it (its processor, size,
// processor pair, bin edges) is the same in both reports; a measured value
// among them (the threshold a count of samples is taken above) counts as the
// same within kCentralThreshold. A report of format 1 records no
// definitions, and there the labels, which carried them, must be equal.
// A compared figure moved (improved, REGRESSED, changed, changed while busy)
// only when both its medians differ by more than its threshold and the
// Mann-Whitney test of the two reports' rounds gives p < kSignificance.
enum class Verdict {
  kUnchanged,         // the same figures, or a ratio that rounds to 1.000
  kWithinNoise,       // the medians within the threshold, or the rank test not significant
  kTooFewRounds,      // beyond the threshold, but too few rounds for the test to reach kSignificance
  kImproved,          // moved the figure's better way
  kRegressed,         // moved the other way
  kChanged,           // moved, a figure with no better way (a size, a count, an extreme)
  kChangedWhileBusy,  // would be improved or REGRESSED, but a report was taken on a busy machine
  kNotComparable,     // defined differently in the two reports, or not available in one
  kOnlyOld,
  kOnlyNew,
};

struct FigureChange {
  std::string id, label, unit;
  Better better = Better::kNone;
  Summary older, newer;  // zero where the figure is missing
  std::size_t olderRounds = 0, newerRounds = 0;
  double ratio = 0;      // newer median / older median; 0 when either is missing or the older is 0
  double threshold = 0;  // the larger of the two figures' thresholds (relative)
  bool tested = false;   // the rank test ran: both sides have rounds and are comparable
  RankTest test;
  Verdict verdict = Verdict::kUnchanged;
  std::string reason;                         // why, e.g. "pair 7-8 against 0-9" or "p 0.03, not below 0.01"
  bool olderValue = true, newerValue = true;  // false where a side is missing or not available
};

// How two definitions differ ("cpu 0 against 2; pair 7-8 against 0-9"; a
// name missing on one side shows as "-"); empty when they hold the same pairs
// in any order, measured values within kCentralThreshold of each other.
std::string DefinitionDifference(const Definition& older, const Definition& newer);

// Every figure of either report: those of `older` in its order (with their
// counterpart in `newer`), then those only in `newer`.
std::vector<FigureChange> CompareReports(const Report& older, const Report& newer);

bool AnyRegression(const std::vector<FigureChange>& changes);

// "unchanged", "within noise", "too few rounds to tell", "improved", "REGRESSED", "changed", "changed while busy",
// "not comparable", "only in old", "only in new".
const char* VerdictText(Verdict v);

// Lines to print above the comparison: a report taken on a busy machine, or
// one that records no definitions.
std::vector<std::string> ComparisonWarnings(const Report& older, const Report& newer);

// A fixed-width table, one line per figure: both medians with their
// intervals, the ratio, p and the verdict (the reason after it), then a
// count of each verdict.
std::string FormatComparisonText(const std::vector<FigureChange>& changes);

// The same table as a self-contained HTML page.
std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName, const std::vector<std::string>& warnings = {});

// The comparison as JSON (tools/probe/commands/compare.schema.json): the
// two reports' names, the warnings, the significance and interval level, one
// entry per figure and the count of each verdict.
std::string WriteComparisonJson(const std::vector<FigureChange>& changes, const std::string& olderName,
                                const std::string& newerName, const std::vector<std::string>& warnings);

}  // namespace report
