/*
 * Checks the finished HTML page by looking for fragments of its text and comparing their
 * positions. A small report with a latency ladder and a core-to-core matrix is the base, and tests
 * change a copy to add rounds, a busy machine or a figure without values. The page has to stand
 * alone without fetching anything, and to put warnings and the headline before the details. Since
 * whole rows are matched, a change of markup or number format breaks these tests even when the
 * values stay right.
 */
#include <gtest/gtest.h>

#include "report_html.h"

namespace report {
namespace {

Report TwoSections() {
  Report r;
  r.created = "2026-12-30T08:40:00Z";
  Section ladder{.id = "latency",
                 .title = "Latency <ladder>",
                 .chart = Chart::kLadder,
                 .xLabel = "MiB",
                 .yLabel = "ns",
                 .marks = {{.x = 2, .label = "L2"}}};
  // The median is 11 and the range 1.75, a spread of 15.9 %, so this figure is noisy; the next one
  // spans 1 / 40.5 = 2.5 % and settles under the 5 % threshold.
  ladder.figures.push_back({.id = "latency/1MiB",
                            .label = "1 MiB",
                            .unit = "ns",
                            .better = Better::kLower,
                            .x = 1,
                            .repetitions = {10.25, 12, 11}});
  ladder.figures.push_back({.id = "latency/4MiB",
                            .label = "4 MiB",
                            .unit = "ns",
                            .better = Better::kLower,
                            .x = 4,
                            .repetitions = {40, 41}});
  r.sections.push_back(ladder);
  // Cores 0 and 2 near each other, 1 and 3 near each other.
  Section c2c{.id = "c2c", .title = "Core to core", .chart = Chart::kHeatmap, .matrixUnit = "ns"};
  c2c.matrix = {.labels = {"0", "1", "2", "3"},
                .values = {0, 300, 50, 300, 300, 0, 300, 60, 50, 300, 0, 300, 300, 60, 300, 0}};
  r.sections.push_back(c2c);
  return r;
}

TEST(RenderReportHtml, OneSelfContainedPageWithInlineFigures) {
  const std::string html = RenderReportHtml(TwoSections());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  for (const char* outside : {"<script", "src=", "href=", "@import", "url(http"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(html.find("<figure class=\"chart\" data-section=\"latency\">\n<svg"), std::string::npos);
  EXPECT_NE(html.find("class=\"band\""), std::string::npos);
  EXPECT_NE(html.find(">L2</text>"), std::string::npos);
  EXPECT_NE(html.find("<h2>Latency &lt;ladder&gt;</h2>"), std::string::npos);
}

TEST(RenderReportHtml, ATableRowPerFigureWithItsSummary) {
  const std::string html = RenderReportHtml(TwoSections());
  EXPECT_NE(html.find("<tr data-id=\"latency/1MiB\" class=\"noisy\"><td>1 MiB</td><td>ns</td><td>11</td>"
                      "<td>too few rounds for an interval at 95 % (3; at least 6)</td><td>10.25</td>"
                      "<td>12</td><td>15.9 %</td><td>10.25 12 11</td><td>noisy (threshold 5.0 %)</td></tr>"),
            std::string::npos);
  // Six rounds: the smallest and the largest bound the median with 96.9 %.
  Report six = TwoSections();
  // Sorted, the rounds run 10, 10.5, 11, 11.5, 12, 13, with the median between 11 and 11.5. All
  // six fall on one side of the true median with a chance of 2 / 64, which leaves 96.9 %.
  six.sections[0].figures[0].repetitions = {10, 13, 11, 12, 10.5, 11.5};
  EXPECT_NE(RenderReportHtml(six).find("<td>11.25</td><td>10 to 13 (rounds 1 and 6 by size, 96.9 %)</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<tr data-id=\"latency/4MiB\" class=\"settled\">"), std::string::npos);
}

TEST(RenderReportHtml, OpensWithTheWarningsTheHeadlineAndWhatDidNotSettle) {
  Report r = TwoSections();
  // Only the share before the run exceeds the 10 % limit; that alone is enough for the warning.
  r.busy = {.available = true,
            .source = "GetSystemTimes",
            .thresholdPercent = 10,
            .beforePercent = 30,
            .duringPercent = 5,
            .beforeSeconds = 1,
            .duringSeconds = 40};
  r.stages = {{.name = "latency", .status = "ok", .seconds = 1}};
  Figure& usage = r.sections[0].figures.emplace_back(Figure{.id = "usage/totalPercent", .label = "busy", .unit = "%"});
  // Without values this figure is listed as not available and is not counted among those that did
  // not settle: the page still says 1 figure.
  usage.notAvailable = "no idle process in the snapshot";
  const std::string html = RenderReportHtml(r);
  const auto warning = html.find(
      "<p class=\"warning\">The machine was busy: other work took 30 % of all processors&apos; "
      "time before the run and 5 % during it (warning at 10 %).");
  const auto settle = html.find("<p class=\"warning\">1 figure did not settle");
  const auto headline = html.find("<h2>Headline</h2>");
  // The 7.1 % is not the 15.9 % of the table. It is the spread of the tightest majority of the
  // rounds, here two of three: 10.25 and 11 differ by 0.75, over their median 10.625.
  const auto unsettled =
      html.find("<li data-id=\"latency/1MiB\">latency/1MiB (1 MiB): spread 7.1 % over 3 repetitions");
  const auto machine = html.find("<h2>Machine</h2>");
  ASSERT_NE(warning, std::string::npos);
  ASSERT_NE(settle, std::string::npos);
  ASSERT_NE(headline, std::string::npos);
  ASSERT_NE(unsettled, std::string::npos);
  EXPECT_LT(warning, headline);
  EXPECT_LT(headline, unsettled);
  EXPECT_LT(unsettled, machine);
  EXPECT_NE(html.find("<td>1 MiB</td><td>ns</td>"), std::string::npos);
  EXPECT_NE(html.find("<td colspan=\"6\" class=\"unavailable\">not available on this platform: no idle process in the "
                      "snapshot</td>"),
            std::string::npos);
}

TEST(RenderReportHtml, NoWarningOnAQuietMachineAndBusyTimeNotAvailableSaysSo) {
  Report r = TwoSections();
  r.sections[0].figures.pop_back();
  // The rounds differ by 1 %, so nothing is left that could raise a warning; unknown busy time is
  // reported as a plain note.
  r.sections[0].figures[0].repetitions = {10, 10.1};
  r.busy.note = "not available on this platform: the system reports no processor busy time";
  const std::string html = RenderReportHtml(r);
  EXPECT_EQ(html.find("class=\"warning\""), std::string::npos);
  EXPECT_NE(html.find("Other work on the machine: not available on this platform"), std::string::npos);
}

TEST(RenderReportHtml, HeatmapAndItsTableInClusterOrder) {
  const std::string html = RenderReportHtml(TwoSections());
  // Cores 0 and 2 are 50 apart and 1 and 3 are 60, so the order becomes 0, 2, 1, 3. Columns and
  // rows move together: row 2 reads 50, diagonal, 300, 300.
  EXPECT_NE(html.find("<th>initiator \\ responder</th><th>0</th><th>2</th><th>1</th><th>3</th>"), std::string::npos);
  EXPECT_NE(html.find("<tr><th>2</th><td>50.0</td><td>-</td><td>300.0</td><td>300.0</td></tr>"), std::string::npos);
  const auto first = html.find("class=\"row\"");
  ASSERT_NE(first, std::string::npos);
  // The second row label of the drawing has to be core 2, and the match has to come before the
  // third label starts, or a later 2 would satisfy it.
  const auto second = html.find("class=\"row\"", first + 1);
  EXPECT_NE(html.find(">2</text>", second), std::string::npos);
  EXPECT_LT(html.find(">2</text>", second), html.find("class=\"row\"", second + 1));
}

}  // namespace
}  // namespace report
