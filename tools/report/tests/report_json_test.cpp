/*
 * Checks the JSON form of a report, both ways, with the statistics that go into it. One sample
 * report with four sections covers figures, a matrix, a table and histogram bins; the tests write
 * it, then read it back or edit the parsed JSON. Intervals, verdicts, warnings and the headline
 * are derived when writing, so the reader can do without them in older files. Formats 1 to 3 are
 * read, and input that breaks a rule is refused with one kind of error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "report_json.h"

namespace report {
namespace {

TEST(Summarise, MedianRangeAndRelativeSpread) {
  // Expected summaries list median, min, max and spread in that order, where spread is (max - min)
  // / median: 5, 1, 3 gives 4 / 3 from unsorted input. A median of 0 has no such ratio, and an
  // empty or single-value list has spread 0.
  struct Case {
    std::vector<double> values;
    Summary expected;
  } const cases[] = {
      {{}, {0, 0, 0, 0}},
      {{3}, {3, 3, 3, 0}},
      {{5, 1, 3}, {3, 1, 5, 4.0 / 3}},
      {{4, 1, 3, 2}, {2.5, 1, 4, 3 / 2.5}},  // even count: mean of the middle two
      {{-1, 0, 1}, {0, -1, 1, 0}},           // median 0: no relative spread
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    const Summary s = Summarise(c.values);
    EXPECT_DOUBLE_EQ(s.median, c.expected.median);
    EXPECT_DOUBLE_EQ(s.min, c.expected.min);
    EXPECT_DOUBLE_EQ(s.max, c.expected.max);
    EXPECT_DOUBLE_EQ(s.spread, c.expected.spread);
  }
}

TEST(CountThreshold, ThreeTimesTheSquareRootShareAndAtLeastTheTailThreshold) {
  // A count of 0 would divide by zero in 3 / sqrt(n), so it takes the floor value.
  EXPECT_DOUBLE_EQ(CountThreshold(0), kTailThreshold);
  EXPECT_DOUBLE_EQ(CountThreshold(9), 1.0);    // 3 / 3
  EXPECT_DOUBLE_EQ(CountThreshold(100), 0.3);  // 3 / 10
  // 3 / 100 = 0.03 falls below the floor, which then applies.
  EXPECT_DOUBLE_EQ(CountThreshold(10000), kTailThreshold);
}

Report Sample() {
  Report r;
  r.toolVersion = "1.2.3";
  r.arguments = {"report", "--quick"};
  r.created = "2026-12-30T08:40:00Z";
  r.quick = true;
  r.machine = {.processorName = "Test CPU \"x\"",
               .logicalProcessors = 4,
               .cores = 2,
               .groups = 1,
               .caches = {{.level = 2, .type = "unified", .sizeBytes = 1 << 20, .lineBytes = 64, .instances = 2}},
               .tscHz = 2.5e9,
               .performanceCounterHz = 1e7,
               .osVersion = "10.0.19045",
               .wine = true,
               .wineVersion = "8.0"};
  r.stages = {{.name = "latency", .status = "ok", .seconds = 1.5},
              {.name = "bandwidth", .status = "skipped", .note = "memprobe.dll has no MeasureMemoryBandwidthEx"}};
  Section ladder{.id = "latency",
                 .title = "Latency",
                 .note = "one chain",
                 .chart = Chart::kLadder,
                 .xLabel = "MiB",
                 .yLabel = "ns",
                 .marks = {{.x = 1, .label = "L2"}}};
  ladder.figures.push_back({.id = "latency/1MiB",
                            .label = "1 MiB",
                            .unit = "ns",
                            .better = Better::kLower,
                            .x = 1,
                            .repetitions = {10, 12, 11},
                            .defines = {{"cpu", "2"}, {"sizeMiB", "1"}}});
  ladder.figures.push_back({.id = "latency/4MiB",
                            .label = "4 MiB",
                            .unit = "ns",
                            .better = Better::kLower,
                            .x = 4,
                            .repetitions = {40, 41}});
  r.sections.push_back(ladder);
  Section c2c{.id = "c2c",
              .title = "Core to core",
              .chart = Chart::kHeatmap,
              .matrix = {.labels = {"0", "1"}, .values = {0, 80, 82, 0}},
              .matrixUnit = "ns"};
  r.sections.push_back(c2c);
  Section sets{.id = "cpusets", .title = "CPU sets", .table = {.columns = {"index", "id"}, .rows = {{"0", "256"}}}};
  r.sections.push_back(sets);
  Section bins{
      .id = "distribution/histogram", .title = "Bins", .chart = Chart::kCurve, .xLabel = "ns", .yLabel = "samples"};
  bins.figures.push_back({.id = "distribution/bin0",
                          .label = "< 56 ns",
                          .unit = "samples",
                          .x = 53,
                          .repetitions = {4, 5},
                          .threshold = kTailThreshold,
                          .openEnded = "below"});
  // No repetitions are given, which is allowed only together with a reason in notAvailable; the
  // reader refuses an empty list without one.
  bins.figures.push_back({.id = "usage/totalPercent",
                          .label = "all busy",
                          .unit = "%",
                          .notAvailable = "the snapshot has no idle process"});
  r.sections.push_back(bins);
  // The share before the run stays under the 10 % limit and only the one during it, 12.25, goes
  // over; the report still counts as busy.
  r.busy = {.available = true,
            .source = "GetSystemTimes",
            .thresholdPercent = 10,
            .beforePercent = 4.5,
            .duringPercent = 12.25,
            .beforeSeconds = 1,
            .duringSeconds = 30};
  r.budgetSeconds = 50;
  r.minRepetitions = 2;
  r.maxRepetitions = 8;
  return r;
}

TEST(ReportJson, EveryFigureWithItsRepetitionsAndSummary) {
  const nlohmann::json j = nlohmann::json::parse(WriteReportJson(Sample()));
  const auto& f = j["sections"][0]["figures"][0];
  EXPECT_EQ(f["id"], "latency/1MiB");
  EXPECT_EQ(f["better"], "lower");
  EXPECT_EQ(f["repetitions"], nlohmann::json({10, 12, 11}));
  EXPECT_EQ(f["median"], 11);
  EXPECT_EQ(f["min"], 10);
  EXPECT_EQ(f["max"], 12);
  EXPECT_DOUBLE_EQ(f["spread"].get<double>(), 2.0 / 11);
  // Three rounds cannot reach 95 %, so the interval holds a reason and no bounds: even the full
  // range covers only 1 - 2 / 8 = 75 %.
  EXPECT_EQ(f["interval"],
            nlohmann::json({{"level", 0.95},
                            {"method", "order statistics"},
                            {"notAvailable", "too few rounds for an interval at 95 % (3; at least 6)"}}));
  // The rejection test uses 4 as a later format, so raising this number means changing both.
  EXPECT_EQ(j["formatVersion"], 3);
  // The matrix is a flat list in memory and a list of rows in the file.
  EXPECT_EQ(j["sections"][1]["matrix"]["values"], nlohmann::json({{0, 80}, {82, 0}}));
  EXPECT_EQ(j["machine"]["wineVersion"], "8.0");
  EXPECT_EQ(j["tool"]["name"], "probe");
}

TEST(ReportJson, TheIntervalOfSixOrMoreRounds) {
  Report r = Sample();
  // Nine rounds: the second smallest and the second largest, 1 - 20 / 512.
  r.sections[0].figures[0].repetitions = {15, 11, 19, 12, 17, 13, 18, 14, 16};
  const auto i = nlohmann::json::parse(WriteReportJson(r))["sections"][0]["figures"][0]["interval"];
  EXPECT_EQ(i["low"], 12);
  EXPECT_EQ(i["high"], 18);
  EXPECT_EQ(i["lowerRank"], 2);
  EXPECT_EQ(i["upperRank"], 8);
  EXPECT_DOUBLE_EQ(i["coverage"].get<double>(), 1 - 20.0 / 512);
}

TEST(ReportJson, ReadsBackWhatItWrote) {
  const std::string text = WriteReportJson(Sample());
  const Report back = ReadReportJson(text);
  // Equal text shows that nothing written is lost in reading, but not that a field was written at
  // all; the checks below look at the fields themselves.
  EXPECT_EQ(WriteReportJson(back), text);
  EXPECT_EQ(back.machine.processorName, "Test CPU \"x\"");
  EXPECT_EQ(back.sections[1].matrix.at(1, 0), 82);
  EXPECT_EQ(back.sections[2].table.rows[0][1], "256");
  EXPECT_EQ(back.sections[0].figures[0].defines, (Definition{{"cpu", "2"}, {"sizeMiB", "1"}}));
  EXPECT_EQ(back.sections[3].figures[0].openEnded, "below");
  EXPECT_EQ(back.sections[3].figures[1].notAvailable, "the snapshot has no idle process");
  EXPECT_TRUE(back.recordsDefinitions);
  EXPECT_EQ(back.busy.duringPercent, 12.25);
}

TEST(ReportJson, VerdictsThresholdsOpenBinsAndWhatIsNotAvailable) {
  const nlohmann::json j = nlohmann::json::parse(WriteReportJson(Sample()));
  const auto& ladder = j["sections"][0]["figures"];
  EXPECT_EQ(ladder[0]["defines"], nlohmann::json({{"cpu", "2"}, {"sizeMiB", "1"}}));
  EXPECT_EQ(ladder[0]["threshold"], kCentralThreshold);
  EXPECT_EQ(ladder[0]["verdict"], "noisy");   // 10, 11, 12: a majority of two spans 1 / 11.5 at best
  EXPECT_EQ(ladder[1]["verdict"], "stable");  // 40, 41: 2.5 %
  const auto& bins = j["sections"][3]["figures"];
  EXPECT_EQ(bins[0]["openEnded"], "below");
  EXPECT_EQ(bins[1]["notAvailable"], "the snapshot has no idle process");
  EXPECT_EQ(bins[1]["verdict"], "not available");
  // Tested with contains, as operator[] with a missing key on a constant json is undefined.
  EXPECT_FALSE(bins[1].contains("median")) << "no value is written as 0";
  EXPECT_EQ(j["busy"]["busy"], true);
  EXPECT_EQ(j["warnings"].size(), 2u);  // the busy machine, and the one noisy figure
  // The sample machine lists only a level 2 cache, so the headline starts with L2 and takes the
  // median 11 of the 1 MiB figure.
  EXPECT_EQ(j["headline"][0]["name"], "L2 latency (1 MiB)");
  EXPECT_EQ(j["headline"][0]["value"], 11);
}

TEST(ReportJson, ReadsTheSecondFormatWithoutIntervals) {
  nlohmann::json j = nlohmann::json::parse(WriteReportJson(Sample()));
  j["formatVersion"] = 2;
  for (auto& section : j["sections"]) {
    for (auto& f : section["figures"]) f.erase("interval");
  }
  const Report r = ReadReportJson(j.dump());
  EXPECT_TRUE(r.recordsDefinitions);
  EXPECT_EQ(r.sections[0].figures[0].repetitions, (std::vector<double>{10, 12, 11}));
  // Writing again gives the present format with the intervals computed anew from the repetitions,
  // so the older file loses nothing.
  EXPECT_EQ(WriteReportJson(r), WriteReportJson(Sample()));
}

TEST(ReportJson, ReadsTheFirstFormatWithoutDefinitions) {
  nlohmann::json j = nlohmann::json::parse(WriteReportJson(Sample()));
  j["formatVersion"] = 1;
  // The repetitions key removed here is the one at the top level; the figures keep their own
  // lists, which the reader requires.
  for (const char* added : {"repetitions", "budgetSeconds", "busy", "warnings", "headline"}) j.erase(added);
  for (auto& section : j["sections"]) {
    for (auto& f : section["figures"]) {
      for (const char* added : {"defines", "threshold", "verdict", "majoritySpread", "openEnded"}) f.erase(added);
    }
  }
  // Takes out the open-ended bin and the figure that has a reason instead of values.
  j["sections"].erase(3);
  const Report r = ReadReportJson(j.dump());
  EXPECT_FALSE(r.recordsDefinitions);
  EXPECT_TRUE(r.sections[0].figures[0].defines.empty());
  // The missing threshold is filled with the central one.
  EXPECT_EQ(r.sections[0].figures[0].threshold, kCentralThreshold);
  EXPECT_FALSE(r.busy.available);
}

TEST(ReportJson, RejectsWhatIsNotAReport) {
  nlohmann::json good = nlohmann::json::parse(WriteReportJson(Sample()));
  // Each call copies the good report and breaks one thing, so a rejection can be traced to that
  // change. The parameter is auto because each lambda has its own type.
  auto without = [&](auto change) {
    nlohmann::json j = good;
    change(j);
    return j.dump();
  };
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "{ oops"},
      {"another format", without([](nlohmann::json& j) { j["format"] = "other"; })},
      {"a figure without repetitions",
       without([](nlohmann::json& j) { j["sections"][0]["figures"][0].erase("repetitions"); })},
      {"no repetitions and no reason",
       without([](nlohmann::json& j) { j["sections"][0]["figures"][0]["repetitions"] = nlohmann::json::array(); })},
      {"a later format", without([](nlohmann::json& j) { j["formatVersion"] = 4; })},
      {"an unknown chart", without([](nlohmann::json& j) { j["sections"][0]["chart"] = "pie"; })},
      {"a short matrix row", without([](nlohmann::json& j) { j["sections"][1]["matrix"]["values"][1] = {1}; })},
      {"a text for a number", without([](nlohmann::json& j) { j["sections"][0]["figures"][0]["x"] = "1"; })},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    // nlohmann::json throws types derived from std::exception, not std::runtime_error, so a parse
    // or type error that ReadReportJson let through would miss this catch and fail the test.
    // Callers can rely on one exception type and one message prefix.
    try {
      ReadReportJson(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("not a probe report: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace report
