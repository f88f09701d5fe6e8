/*
 * Builds the output the measuring commands share: the JSON document with the run's context, and
 * the text table of figures taken in rounds. Median and interval come from the report's statistics
 * in both forms, so the two agree apart from rounding.
 */
#include "command_output.h"

#include <algorithm>
#include <cstdio>

#include "html_page.h"
#include "report_json.h"
#include "statistics.h"

#ifndef PROBE_VERSION
// Used only when the build defines no version.
#define PROBE_VERSION "0"
#endif

namespace probe {

nlohmann::json CommandDocument(const CommandContext& ctx, nlohmann::json figures, double tscHz) {
  report::Machine machine = ctx.machine();
  if (tscHz > 0) machine.tscHz = tscHz;
  nlohmann::json out = report::ContextJson(PROBE_VERSION, ctx.arguments, ctx.now(), machine);
  // Merges at the top level; a figure whose key the context already has replaces the context's
  // value.
  out.update(figures);
  return out;
}

nlohmann::json RoundsJson(const std::vector<double>& rounds) {
  return {{"median", report::Median(rounds)},
          {"rounds", rounds},
          {"interval", report::IntervalJson(report::MedianIntervalOf(rounds))}};
}

std::string MedianText(const std::vector<double>& rounds, int decimals) {
  return report::FixedNumber(report::Median(rounds), decimals);
}

std::string IntervalText(const std::vector<double>& rounds, int decimals) {
  const report::MedianInterval i = report::MedianIntervalOf(rounds);
  // Without an interval the column shows the reason instead of numbers.
  if (!i.available) return i.note;
  return "[" + report::FixedNumber(i.low, decimals) + ", " + report::FixedNumber(i.high, decimals) + "]";
}

std::string FigureTable(const std::vector<FigureRow>& rows, int decimals) {
  // The widest label and unit set the column widths for the heading and every row, which keeps
  // them aligned.
  int label = 0, unit = 0;
  for (const FigureRow& r : rows) {
    label = std::max(label, static_cast<int>(r.label.size()));
    unit = std::max(unit, static_cast<int>(r.unit.size()));
  }
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %10s %-*s  %6s  %s\n", label, "", "median", unit, "", "rounds",
                IntervalHeading().c_str());
  std::string out = line;
  for (const FigureRow& r : rows) {
    std::snprintf(line, sizeof line, "%-*s  %10s %-*s  %6zu  %s\n", label, r.label.c_str(),
                  MedianText(*r.rounds, decimals).c_str(), unit, r.unit.c_str(), r.rounds->size(),
                  IntervalText(*r.rounds, decimals).c_str());
    out += line;
  }
  return out;
}

std::string IntervalHeading() { return report::FixedNumber(report::kIntervalLevel * 100, 0) + " % interval"; }

}  // namespace probe
