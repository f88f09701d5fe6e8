/*
 * Renders a whole report as one HTML string. RenderReportHtml puts the opening summary first, then
 * the machine and stage tables, then each section's chart and tables, and hands the body to
 * HtmlPage. The helpers return finished markup and escape the report's strings on the way in, so
 * their results are joined without further escaping. Medians, spreads, verdicts and the headline
 * are computed from the report's figures while rendering, and nothing is kept between calls.
 */
#include "report_html.h"

#include <cstdio>

#include "headline.h"
#include "heatmap_svg.h"
#include "html_page.h"
#include "svg_plot.h"

namespace report {

namespace {

// Takes plain text, not markup: a tag passed in would be escaped and shown literally.
std::string Cell(const std::string& text) { return "<td>" + XmlEscape(text) + "</td>"; }

std::string HeaderRow(const std::vector<std::string>& names) {
  std::string row = "<tr>";
  for (const std::string& n : names) row += "<th>" + XmlEscape(n) + "</th>";
  return row + "</tr>\n";
}

// Expects a fraction, not a percentage: 0.05 becomes "5.0 %".
std::string Percent(double fraction) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f %%", fraction * 100);
  return buffer;
}

// "9.8 to 10.4 (rounds 1 and 6 by size, 96.9 %)": the interval, the order
// statistics it spans and its coverage; or why there is none.
std::string IntervalText(const MedianInterval& i) {
  // The note takes the interval's place in the cell, so the reader sees the reason there.
  if (!i.available) return i.note;
  char text[160];
  std::snprintf(text, sizeof text, "%s to %s (rounds %zu and %zu by size, %.1f %%)", FigureNumber(i.low).c_str(),
                FigureNumber(i.high).c_str(), i.lowerRank, i.upperRank, i.coverage * 100);
  return text;
}

// Each cache becomes one entry and the entries share a single row, separated by semicolons. A
// level 1 cache of 32768 bytes with 8 instances starts with "L1" and ends with "32768 B x 8".
std::string MachineTable(const Report& r) {
  const Machine& m = r.machine;
  std::vector<std::string> caches;
  for (const CacheLevel& c : m.caches) {
    std::string entry = "L";
    entry += std::to_string(c.level) + " " + c.type + " " + FigureNumber(static_cast<double>(c.sizeBytes)) + " B x " +
             std::to_string(c.instances);
    caches.push_back(entry);
  }
  // Values are collected as plain text and escaped by Cell in the loop below, so a new row needs
  // only a name and a string.
  const std::pair<const char*, std::string> rows[] = {
      {"processor", m.processorName},
      {"logical processors", std::to_string(m.logicalProcessors)},
      {"cores", std::to_string(m.cores)},
      {"processor groups", std::to_string(m.groups)},
      {"caches", Join(caches, "; ")},
      {"time-stamp counter", FigureNumber(m.tscHz) + " Hz"},
      {"performance counter", FigureNumber(m.performanceCounterHz) + " Hz"},
      {"operating system", m.osVersion},
      {"Wine", m.wine ? m.wineVersion : "no"},
  };
  std::string out = "<table class=\"machine\">\n";
  for (const auto& [name, value] : rows) out += "<tr>" + Cell(name) + Cell(value) + "</tr>\n";
  return out + "</table>\n";
}

// Stages appear in the order the report holds them, whatever their status.
std::string StageTable(const Report& r) {
  std::string out = "<table class=\"stages\">\n" + HeaderRow({"stage", "status", "seconds", "note"});
  for (const StageRecord& s : r.stages) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", s.seconds);
    out += "<tr>" + Cell(s.name) + Cell(s.status) + Cell(seconds) + Cell(s.note) + "</tr>\n";
  }
  return out + "</table>\n";
}

// Returns an empty string when there is nothing to draw, which RenderReportHtml takes as the sign
// to leave out the figure element.
std::string ChartSvg(const Section& s) {
  switch (s.chart) {
    case Chart::kLadder:
    case Chart::kCurve: {
      // A ladder and a curve are the same plot except for the x axis, which is logarithmic for the
      // ladder only.
      LinePlot plot{.title = s.title,
                    .xLabel = s.xLabel,
                    .yLabel = s.yLabel,
                    .logX = s.chart == Chart::kLadder,
                    .marks = s.marks};
      Series series{.name = "median, band: min to max"};
      for (const Figure& f : s.figures) {
        // Must come before Summarise: an unavailable figure may have no repetitions, as the JSON
        // reader accepts it without them.
        if (!f.notAvailable.empty()) continue;
        const Summary sum = Summarise(f.repetitions);
        // A point and its band entry are added together, so that the same index in both lists
        // means the same figure.
        series.points.emplace_back(f.x, sum.median);
        series.band.emplace_back(sum.min, sum.max);
      }
      plot.series.push_back(series);
      return RenderLinePlotSvg(plot);
    }
    case Chart::kBars: {
      BarChart chart{.title = s.title, .yLabel = s.yLabel};
      for (const Figure& f : s.figures) {
        if (!f.notAvailable.empty()) continue;
        const Summary sum = Summarise(f.repetitions);
        chart.bars.push_back({.label = f.label, .value = sum.median, .low = sum.min, .high = sum.max});
      }
      return RenderBarChartSvg(chart);
    }
    case Chart::kHeatmap: {
      // An empty matrix has nothing to order or draw, so it is caught before ClusterOrder sees it.
      if (s.matrix.size() == 0) return "";
      // MatrixTable applies the same Reordered and ClusterOrder calls, and the two must stay alike
      // for the chart and the table to list cores in the same order.
      const Heatmap map{.title = s.title,
                        .rowAxis = "initiator core",
                        .columnAxis = "responder core",
                        .unit = s.matrixUnit,
                        .matrix = Reordered(s.matrix, ClusterOrder(s.matrix))};
      return RenderHeatmapSvg(map);
    }
    case Chart::kNone:
      break;
  }
  return "";
}

// Writes nine columns per figure. An unavailable figure keeps its row, so the reader can see that
// it was asked for and why it has no numbers.
std::string FigureTable(const Section& s) {
  std::string out =
      "<table class=\"figures\" data-section=\"" + XmlEscape(s.id) + "\">\n" +
      HeaderRow({"figure", "unit", "median", "95 % interval", "min", "max", "spread", "rounds", "verdict"});
  for (const Figure& f : s.figures) {
    // Worked out before the availability check because both kinds of row show it.
    const Stability stability = StabilityOf(f);
    const std::string verdict = std::string(StabilityText(stability)) + " (threshold " + Percent(f.threshold) + ")";
    // The row's opening is shared by both branches below. Only kNoisy gives the class "noisy"; any
    // other stability gets "settled".
    const std::string row = "<tr data-id=\"" + XmlEscape(f.id) + "\" class=\"" +
                            (stability == Stability::kNoisy ? "noisy" : "settled") + "\">" + Cell(f.label) +
                            Cell(f.unit);
    if (!f.notAvailable.empty()) {
      // The one wide cell replaces median, interval, min, max, spread and rounds: 2 cells before
      // it, 6 spanned and the verdict make the header's 9. Changing the columns means changing the
      // colspan.
      out += row +
             "<td colspan=\"6\" class=\"unavailable\">not available on this platform: " + XmlEscape(f.notAvailable) +
             "</td>" + Cell(StabilityText(stability)) + "</tr>\n";
      continue;
    }
    const Summary sum = Summarise(f.repetitions);
    std::vector<std::string> reps;
    // Rounds are listed in the order the figure stores them, while the interval text counts its
    // ranks by size, so "round 1 by size" need not be the first number here.
    for (double v : f.repetitions) reps.push_back(FigureNumber(v));
    out += row + Cell(FigureNumber(sum.median)) + Cell(IntervalText(sum.interval)) + Cell(FigureNumber(sum.min)) +
           Cell(FigureNumber(sum.max)) + Cell(Percent(sum.spread)) + Cell(Join(reps, " ")) + Cell(verdict) + "</tr>\n";
  }
  return out + "</table>\n";
}

// What to read first: the warnings, then the headline figures, then the figures that did not settle.
std::string Opening(const Report& r) {
  std::string out;
  for (const std::string& w : Warnings(r)) out += "<p class=\"warning\">" + XmlEscape(w) + "</p>\n";
  out += "<h2>Headline</h2>\n<table class=\"headline\">\n" + HeaderRow({"", "value", "verdict"});
  for (const HeadlineItem& h : Headline(r)) {
    // An unavailable item still shows its text, and only the verdict is replaced. The data-figure
    // attribute carries the id that FigureTable writes as data-id, which lets the two rows be
    // matched.
    out += "<tr data-figure=\"" + XmlEscape(h.figureId) + "\">" + Cell(h.name) + Cell(h.text) +
           Cell(h.available ? h.verdict : "not available") + "</tr>\n";
  }
  out += "</table>\n";
  char busy[200];
  if (!r.busy.available) {
    out += "<p class=\"busy\">Other work on the machine: " + XmlEscape(r.busy.note) + ".</p>\n";
  } else {
    std::snprintf(busy, sizeof busy,
                  "Other work on the machine (%s, all processors): %.1f %% over %.1f s before the run, %.1f %% "
                  "during its %.0f s; a warning at %.0f %%.",
                  r.busy.source.c_str(), r.busy.beforePercent, r.busy.beforeSeconds, r.busy.duringPercent,
                  r.busy.duringSeconds, r.busy.thresholdPercent);
    // Escaped after formatting, because the source name inserted into the sentence is free text.
    out += "<p class=\"busy\">" + XmlEscape(busy) + "</p>\n";
  }
  const std::vector<const Figure*> unsettled = UnsettledFigures(r);
  // With every figure settled, neither the sentence nor an empty list is written.
  if (!unsettled.empty()) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Did not settle: a majority of the repetitions (%d to %d, within a budget of %.0f s) did not agree "
                  "within the figure's threshold.",
                  r.minRepetitions, r.maxRepetitions, r.budgetSeconds);
    out += "<p class=\"unsettled\">" + XmlEscape(text) + "</p>\n<ul class=\"unsettled\">\n";
    for (const Figure* f : unsettled) {
      // Shows MajoritySpread, not the spread from Summarise that the figure table prints, because
      // the sentence above is about a majority agreeing. The two numbers can differ for the same
      // figure.
      out += "<li data-id=\"" + XmlEscape(f->id) + "\">" + XmlEscape(f->id) + " (" + XmlEscape(f->label) +
             "): spread " + Percent(MajoritySpread(f->repetitions)) + " over " + std::to_string(f->repetitions.size()) +
             " repetitions, threshold " + Percent(f->threshold) + "</li>\n";
    }
    out += "</ul>\n";
  }
  return out;
}

// The matrix in the heatmap's order, one decimal, "-" on the diagonal.
std::string MatrixTable(const Section& s) {
  const CoreMatrix m = Reordered(s.matrix, ClusterOrder(s.matrix));
  // The corner cell names both axes, rows first. It also keeps the column labels aligned, since
  // each row below starts with a label of its own.
  std::vector<std::string> header{"initiator \\ responder"};
  header.insert(header.end(), m.labels.begin(), m.labels.end());
  std::string out = "<table class=\"matrix\" data-section=\"" + XmlEscape(s.id) + "\">\n" + HeaderRow(header);
  for (std::size_t i = 0; i < m.size(); ++i) {
    out += "<tr><th>" + XmlEscape(m.labels[i]) + "</th>";
    for (std::size_t j = 0; j < m.size(); ++j) {
      char value[32];
      std::snprintf(value, sizeof value, "%.1f", m.at(i, j));
      out += Cell(i == j ? "-" : value);
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

// Cells are written as the rows hold them, with no padding to the number of columns.
std::string ListTable(const Table& t) {
  std::string out = "<table class=\"list\">\n" + HeaderRow(t.columns);
  for (const auto& row : t.rows) {
    out += "<tr>";
    for (const std::string& cell : row) out += Cell(cell);
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

}  // namespace

// Fixes the order of the page. Within a section the note, chart, figure table, matrix and list are
// each left out when empty, so one section may carry several of them or just its heading.
std::string RenderReportHtml(const Report& r) {
  const std::string args = Join(r.arguments, " ");
  std::string body = "<h1>probe report</h1>\n<p>" + XmlEscape(r.created) + ", probe " + XmlEscape(r.toolVersion) +
                     ", <code>" + XmlEscape(args) + "</code>" + (r.quick ? " (quick)" : "") + "</p>\n";
  body += Opening(r);
  body += "<h2>Machine</h2>\n" + MachineTable(r) + "<h2>Stages</h2>\n" + StageTable(r);
  for (const Section& s : r.sections) {
    body += "<section id=\"" + XmlEscape(s.id) + "\">\n<h2>" + XmlEscape(s.title) + "</h2>\n";
    if (!s.note.empty()) body += "<p class=\"note\">" + XmlEscape(s.note) + "</p>\n";
    // The chart is already SVG markup and goes in unescaped; escaping it would show its source as
    // text.
    const std::string chart = ChartSvg(s);
    if (!chart.empty())
      body += "<figure class=\"chart\" data-section=\"" + XmlEscape(s.id) + "\">\n" + chart + "</figure>\n";
    if (!s.figures.empty()) body += FigureTable(s);
    // The matrix is tabulated only for a heatmap section, in step with ChartSvg, which draws it
    // only then.
    if (s.chart == Chart::kHeatmap && s.matrix.size() > 0) body += MatrixTable(s);
    if (!s.table.columns.empty()) body += ListTable(s.table);
    body += "</section>\n";
  }
  return HtmlPage("probe report " + r.created, body);
}

}  // namespace report
