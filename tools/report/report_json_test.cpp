#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "report_json.h"

namespace report {
namespace {

TEST(Summarise, MedianRangeAndRelativeSpread) {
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

Report Sample() {
  Report r;
  r.toolVersion = "1.2.3";
  r.arguments = {"report", "--quick"};
  r.created = "2026-12-30T08:40:00Z";
  r.quick = true;
  r.machine = {"Test CPU \"x\"", 4, 2, 1, {{2, "unified", 1 << 20, 64, 2}}, 2.5e9, 1e7, "10.0.19045", true, "8.0"};
  r.stages = {{"latency", "ok", 1.5, ""}, {"bandwidth", "skipped", 0, "memprobe.dll has no MeasureMemoryBandwidthEx"}};
  Section ladder{"latency", "Latency", "one chain", Chart::kLadder, "MiB", "ns", {{1, "L2"}}, {}, {}, "", {}};
  ladder.figures.push_back({"latency/1MiB", "1 MiB", "ns", Better::kLower, 1, {10, 12, 11}});
  ladder.figures.push_back({"latency/4MiB", "4 MiB", "ns", Better::kLower, 4, {40, 41}});
  r.sections.push_back(ladder);
  Section c2c{"c2c", "Core to core", "", Chart::kHeatmap, "", "", {}, {}, {{"0", "1"}, {0, 80, 82, 0}}, "ns", {}};
  r.sections.push_back(c2c);
  Section sets{"cpusets", "CPU sets", "", Chart::kNone, "", "", {}, {}, {}, "", {{"index", "id"}, {{"0", "256"}}}};
  r.sections.push_back(sets);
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
  EXPECT_EQ(j["sections"][1]["matrix"]["values"], nlohmann::json({{0, 80}, {82, 0}}));
  EXPECT_EQ(j["machine"]["wineVersion"], "8.0");
  EXPECT_EQ(j["tool"]["name"], "probe");
}

TEST(ReportJson, ReadsBackWhatItWrote) {
  const std::string text = WriteReportJson(Sample());
  const Report back = ReadReportJson(text);
  EXPECT_EQ(WriteReportJson(back), text);
  EXPECT_EQ(back.machine.processorName, "Test CPU \"x\"");
  EXPECT_EQ(back.sections[1].matrix.at(1, 0), 82);
  EXPECT_EQ(back.sections[2].table.rows[0][1], "256");
}

TEST(ReportJson, RejectsWhatIsNotAReport) {
  nlohmann::json good = nlohmann::json::parse(WriteReportJson(Sample()));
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
      {"an unknown chart", without([](nlohmann::json& j) { j["sections"][0]["chart"] = "pie"; })},
      {"a short matrix row", without([](nlohmann::json& j) { j["sections"][1]["matrix"]["values"][1] = {1}; })},
      {"a text for a number", without([](nlohmann::json& j) { j["sections"][0]["figures"][0]["x"] = "1"; })},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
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
