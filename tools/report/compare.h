#pragma once
// `probe compare`: the figures of two reports side by side, matched by id.
// Portable.
#include <string>
#include <vector>

#include "report_model.h"

namespace report {

// A figure is compared only when what defines it (its processor, size,
// processor pair, bin edges, threshold) is the same in both reports; a
// report of format 1 records no definitions, and there the labels, which
// carried them, must be equal. Only comparable figures that are stable in
// both reports can be improved or REGRESSED.
enum class Verdict {
  kUnchanged,      // same figures, or a ratio that rounds to 1.000
  kWithinNoise,    // the two ranges (min ... max of the repetitions) overlap, or the ratio is within the threshold
  kImproved,       // ranges apart beyond the threshold, moved the figure's better way
  kRegressed,      // ranges apart beyond the threshold, moved the other way
  kChanged,        // ranges apart, a figure with no better way (a size, a count)
  kNoisy,          // ranges apart, but the figure is noisy in one of the reports
  kNotComparable,  // defined differently in the two reports, or not available in one
  kOnlyOld,
  kOnlyNew,
};

struct FigureChange {
  std::string id, label, unit;
  Better better = Better::kNone;
  Summary older, newer;  // zero where the figure is missing
  double ratio = 0;      // newer median / older median; 0 when either is missing or the older is 0
  Verdict verdict = Verdict::kUnchanged;
  std::string reason;                         // kNotComparable and kNoisy: why, e.g. "pair 7-8 against 0-9"
  bool olderValue = true, newerValue = true;  // false where a side is missing or not available
};

// How two definitions differ ("cpu 0 against 2; pair 7-8 against 0-9"; a
// name missing on one side shows as "-"); empty when they hold the same pairs
// in any order.
std::string DefinitionDifference(const Definition& older, const Definition& newer);

// Every figure of either report: those of `older` in its order (with their
// counterpart in `newer`), then those only in `newer`.
std::vector<FigureChange> CompareReports(const Report& older, const Report& newer);

bool AnyRegression(const std::vector<FigureChange>& changes);

// "unchanged", "within noise", "improved", "REGRESSED", "changed", "noisy", "not comparable", "only in old",
// "only in new".
const char* VerdictText(Verdict v);

// Lines to print above the comparison: a report taken on a busy machine, or
// one that records no definitions.
std::vector<std::string> ComparisonWarnings(const Report& older, const Report& newer);

// A fixed-width table, one line per figure (the reason after the verdict),
// then a count of each verdict.
std::string FormatComparisonText(const std::vector<FigureChange>& changes);

// The same table as a self-contained HTML page.
std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName, const std::vector<std::string>& warnings = {});

}  // namespace report
