#pragma once
// `probe compare`: the figures of two reports side by side, matched by id.
// Portable.
#include <string>
#include <vector>

#include "report_model.h"

namespace report {

enum class Verdict {
  kUnchanged,    // same median and same range
  kWithinNoise,  // the two ranges (min ... max of the repetitions) overlap
  kImproved,     // ranges apart, moved the figure's better way
  kRegressed,    // ranges apart, moved the other way
  kChanged,      // ranges apart, a figure with no better way (a size, a count)
  kOnlyOld,
  kOnlyNew,
};

struct FigureChange {
  std::string id, label, unit;
  Better better = Better::kNone;
  Summary older, newer;  // zero where the figure is missing
  double ratio = 0;      // newer median / older median; 0 when either is missing or the older is 0
  Verdict verdict = Verdict::kUnchanged;
};

// Every figure of either report: those of `older` in its order (with their
// counterpart in `newer`), then those only in `newer`.
std::vector<FigureChange> CompareReports(const Report& older, const Report& newer);

bool AnyRegression(const std::vector<FigureChange>& changes);

// "unchanged", "within noise", "improved", "REGRESSED", "changed", "only in old", "only in new".
const char* VerdictText(Verdict v);

// A fixed-width table, one line per figure, then a count of each verdict.
std::string FormatComparisonText(const std::vector<FigureChange>& changes);

// The same table as a self-contained HTML page.
std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName);

}  // namespace report
