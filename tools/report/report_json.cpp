/*
 * Converts a report to JSON text and back. WriteReportJson starts from ContextJson and adds the
 * run's settings, stages and sections, while ReadReportJson checks the format and version before
 * it rebuilds the same structure. The written file also holds derived values such as medians,
 * verdicts, warnings and the headline; the reader ignores these, and they are computed again from
 * the repetitions when needed. Keys are spelled out separately on the two sides, so a change to
 * one needs the matching change to the other.
 */
#include "report_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "headline.h"

namespace report {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "probe-report";
// ReadReportJson accepts 1 up to this number. Raising it calls for a look at the version checks
// there, so that older files still load without the new keys.
constexpr int kFormatVersion = 3;  // 2: definitions, verdicts, busy reading, headline; 3: the median's interval

// ChartOf and BetterOf search these lists, so a new enumerator has to be added here as well as to
// ChartName or BetterName. If it is left out here, a file that uses its name is refused on
// reading.
const Chart kCharts[] = {Chart::kNone, Chart::kLadder, Chart::kCurve, Chart::kBars, Chart::kHeatmap};
const Better kBetters[] = {Better::kNone, Better::kLower, Better::kHigher};

// The inverse of ChartName, found by trying each value, so the spelling lives in one place. An
// unknown name throws, and ReadReportJson passes that on as an unreadable report.
Chart ChartOf(const std::string& name) {
  for (Chart c : kCharts) {
    if (name == ChartName(c)) return c;
  }
  throw std::runtime_error("unknown chart \"" + name + "\"");
}

Better BetterOf(const std::string& name) {
  for (Better b : kBetters) {
    if (name == BetterName(b)) return b;
  }
  throw std::runtime_error("unknown direction \"" + name + "\"");
}

// Starting from an explicit object makes an empty definition {} and not null. The library's
// default object sorts its keys, so definitions come back in alphabetical order, and of two
// entries with the same name the later one wins.
json DefinitionJson(const Definition& d) {
  json out = json::object();
  for (const auto& [name, value] : d) out[name] = value;
  return out;
}

// Repetitions are written for every figure and are the source of the numbers after reading. The
// summary keys are there for those who use the JSON directly.
json FigureJson(const Figure& f) {
  json out = {{"id", f.id},
              {"label", f.label},
              {"unit", f.unit},
              {"better", BetterName(f.better)},
              {"x", f.x},
              {"defines", DefinitionJson(f.defines)},
              {"threshold", f.threshold},
              {"verdict", StabilityText(StabilityOf(f))},
              {"repetitions", f.repetitions}};
  // An unavailable figure gets a reason in place of its statistics, and Summarise isn't run on
  // repetitions that may be empty.
  if (!f.notAvailable.empty()) {
    out["notAvailable"] = f.notAvailable;
  } else {
    const Summary s = Summarise(f.repetitions);
    out["median"] = s.median;
    out["min"] = s.min;
    out["max"] = s.max;
    out["spread"] = s.spread;
    out["majoritySpread"] = MajoritySpread(f.repetitions);
    out["interval"] = IntervalJson(s.interval);
  }
  // Written only when set; ReadSection treats the missing key as an empty string.
  if (!f.openEnded.empty()) out["openEnded"] = f.openEnded;
  return out;
}

// Output only: the reader skips the headline, and Headline works it out again from the figures.
json HeadlineJson(const Report& r) {
  json out = json::array();
  for (const HeadlineItem& h : Headline(r)) {
    json item = {{"name", h.name}, {"figure", h.figureId}, {"text", h.text}};
    if (h.available) {
      item["value"] = h.value;
      item["unit"] = h.unit;
      item["verdict"] = h.verdict;
    } else {
      // For an unavailable item the text doubles as the reason, so it appears under both keys.
      item["notAvailable"] = h.text;
    }
    out.push_back(item);
  }
  return out;
}

// The "busy" flag is derived by IsBusy and not read back. The four readings are left out when
// unavailable, so that a missing measurement can't be mistaken for 0 percent.
json BusyJson(const Busy& b) {
  json out = {
      {"available", b.available}, {"source", b.source}, {"thresholdPercent", b.thresholdPercent}, {"busy", IsBusy(b)}};
  if (b.available) {
    out["beforePercent"] = b.beforePercent;
    out["duringPercent"] = b.duringPercent;
    out["beforeSeconds"] = b.beforeSeconds;
    out["duringSeconds"] = b.duringSeconds;
  } else {
    out["notAvailable"] = b.note;
  }
  return out;
}

// Mirrors BusyJson: `available` is read first because it decides which of the other keys must
// exist. A missing one makes at() throw.
Busy ReadBusy(const json& j) {
  Busy b;
  b.available = j.at("available").get<bool>();
  b.source = j.at("source").get<std::string>();
  b.thresholdPercent = j.at("thresholdPercent").get<double>();
  if (b.available) {
    b.beforePercent = j.at("beforePercent").get<double>();
    b.duringPercent = j.at("duringPercent").get<double>();
    b.beforeSeconds = j.at("beforeSeconds").get<double>();
    b.duringSeconds = j.at("duringSeconds").get<double>();
  } else {
    b.note = j.at("notAvailable").get<std::string>();
  }
  return b;
}

// Marks and figures start as empty arrays, so a section without them writes [] and not null.
// Matrix and table are left out altogether when empty, and ReadSection tests for their keys.
json SectionJson(const Section& s) {
  json out = {{"id", s.id},         {"title", s.title},   {"note", s.note},         {"chart", ChartName(s.chart)},
              {"xLabel", s.xLabel}, {"yLabel", s.yLabel}, {"marks", json::array()}, {"figures", json::array()}};
  for (const Mark& m : s.marks) out["marks"].push_back({{"x", m.x}, {"label", m.label}});
  for (const Figure& f : s.figures) out["figures"].push_back(FigureJson(f));
  if (s.matrix.size() > 0) {
    json rows = json::array();
    // Written in the matrix's stored order; the clustering seen in the HTML is applied only when
    // rendering.
    for (std::size_t i = 0; i < s.matrix.size(); ++i) {
      json row = json::array();
      for (std::size_t j = 0; j < s.matrix.size(); ++j) row.push_back(s.matrix.at(i, j));
      rows.push_back(row);
    }
    out["matrix"] = {{"unit", s.matrixUnit}, {"labels", s.matrix.labels}, {"values", rows}};
  }
  if (!s.table.columns.empty()) out["table"] = {{"columns", s.table.columns}, {"rows", s.table.rows}};
  return out;
}

// Keys read with at() are required, and a missing one rejects the whole report. Those behind
// contains() are optional and leave the member at its default.
Section ReadSection(const json& j) {
  Section s;
  s.id = j.at("id").get<std::string>();
  s.title = j.at("title").get<std::string>();
  s.note = j.at("note").get<std::string>();
  s.chart = ChartOf(j.at("chart").get<std::string>());
  s.xLabel = j.at("xLabel").get<std::string>();
  s.yLabel = j.at("yLabel").get<std::string>();
  for (const json& m : j.at("marks")) {
    s.marks.push_back({.x = m.at("x").get<double>(), .label = m.at("label").get<std::string>()});
  }
  for (const json& f : j.at("figures")) {
    Figure figure;
    figure.id = f.at("id").get<std::string>();
    figure.label = f.at("label").get<std::string>();
    figure.unit = f.at("unit").get<std::string>();
    figure.better = BetterOf(f.at("better").get<std::string>());
    figure.x = f.at("x").get<double>();
    figure.repetitions = f.at("repetitions").get<std::vector<double>>();
    if (f.contains("defines")) {
      for (const auto& [name, value] : f.at("defines").items()) {
        figure.defines.emplace_back(name, value.get<std::string>());
      }
    }
    if (f.contains("threshold")) figure.threshold = f.at("threshold").get<double>();
    if (f.contains("openEnded")) figure.openEnded = f.at("openEnded").get<std::string>();
    if (f.contains("notAvailable")) figure.notAvailable = f.at("notAvailable").get<std::string>();
    // Later code runs Summarise on any figure without a notAvailable text, so one that has neither
    // a reason nor repetitions is refused here.
    if (figure.notAvailable.empty() && figure.repetitions.empty()) {
      throw std::runtime_error("figure " + figure.id + " has no repetitions");
    }
    s.figures.push_back(figure);
  }
  if (j.contains("matrix")) {
    const json& m = j.at("matrix");
    s.matrixUnit = m.at("unit").get<std::string>();
    s.matrix.labels = m.at("labels").get<std::vector<std::string>>();
    // Values are appended row after row into one flat list, which has no row boundaries of its
    // own; hence the length check on each row.
    for (const json& row : m.at("values")) {
      if (row.size() != s.matrix.labels.size()) throw std::runtime_error("matrix row of the wrong length");
      for (const json& v : row) s.matrix.values.push_back(v.get<double>());
    }
    // Catches a wrong number of rows, which the check above can't see: with 3 labels, two rows of
    // 3 pass it but give 6 values where 9 are needed.
    if (s.matrix.values.size() != s.matrix.labels.size() * s.matrix.labels.size()) {
      throw std::runtime_error("matrix of the wrong size");
    }
  }
  if (j.contains("table")) {
    s.table.columns = j.at("table").at("columns").get<std::vector<std::string>>();
    s.table.rows = j.at("table").at("rows").get<std::vector<std::vector<std::string>>>();
  }
  return s;
}

}  // namespace

// Level and method are written either way; after them come either the bounds, ranks and coverage
// or the reason there are none. ReadSection doesn't read this object, since the interval follows
// from the repetitions.
nlohmann::json IntervalJson(const MedianInterval& i) {
  json out = {{"level", i.level}, {"method", "order statistics"}};
  if (i.available) {
    out["low"] = i.low;
    out["high"] = i.high;
    out["lowerRank"] = i.lowerRank;
    out["upperRank"] = i.upperRank;
    out["coverage"] = i.coverage;
  } else {
    out["notAvailable"] = i.note;
  }
  return out;
}

// These strings are part of the file format: renaming one makes ChartOf reject files already
// written with the old name. An enumerator without a case would be written as "none" and read back
// as kNone.
const char* ChartName(Chart chart) {
  switch (chart) {
    case Chart::kLadder:
      return "ladder";
    case Chart::kCurve:
      return "curve";
    case Chart::kBars:
      return "bars";
    case Chart::kHeatmap:
      return "heatmap";
    case Chart::kNone:
      break;
  }
  return "none";
}

// The same rule holds here: the names are stored in files and matched by BetterOf, and a value
// without a case becomes "none".
const char* BetterName(Better better) {
  switch (better) {
    case Better::kLower:
      return "lower";
    case Better::kHigher:
      return "higher";
    case Better::kNone:
      break;
  }
  return "none";
}

// Builds the part that says which tool ran, how, when and on what machine. It carries no format
// keys, so ReadReportJson would not accept it alone; WriteReportJson adds them.
nlohmann::json ContextJson(const std::string& toolVersion, const std::vector<std::string>& arguments,
                           const std::string& created, const Machine& m) {
  json caches = json::array();
  for (const CacheLevel& c : m.caches) {
    caches.push_back({{"level", c.level},
                      {"type", c.type},
                      {"sizeBytes", c.sizeBytes},
                      {"lineBytes", c.lineBytes},
                      {"instances", c.instances}});
  }
  return {{"tool", {{"name", "probe"}, {"version", toolVersion}}},
          {"arguments", arguments},
          {"created", created},
          {"machine",
           {{"processorName", m.processorName},
            {"logicalProcessors", m.logicalProcessors},
            {"cores", m.cores},
            {"groups", m.groups},
            {"caches", caches},
            {"tscHz", m.tscHz},
            {"performanceCounterHz", m.performanceCounterHz},
            {"osVersion", m.osVersion},
            {"wine", m.wine},
            {"wineVersion", m.wineVersion}}}};
}

std::string WriteReportJson(const Report& r) {
  json out = ContextJson(r.toolVersion, r.arguments, r.created, r.machine);
  // update() merges at the top level and replaces a key that exists already, so names added here
  // must not repeat tool, arguments, created or machine.
  out.update(json{{"format", kFormat},
                  {"formatVersion", kFormatVersion},
                  {"quick", r.quick},
                  {"repetitions", {{"minimum", r.minRepetitions}, {"maximum", r.maxRepetitions}, {"seed", r.seed}}},
                  {"budgetSeconds", r.budgetSeconds},
                  {"busy", BusyJson(r.busy)},
                  {"warnings", Warnings(r)},
                  {"headline", HeadlineJson(r)},
                  {"stages", json::array()},
                  {"sections", json::array()}});
  for (const StageRecord& s : r.stages) {
    out["stages"].push_back({{"name", s.name}, {"status", s.status}, {"seconds", s.seconds}, {"note", s.note}});
  }
  for (const Section& s : r.sections) out["sections"].push_back(SectionJson(s));
  // An indent of 2 gives one value per line, and sorted object keys keep the layout steady between
  // runs. dump throws if a string is not valid UTF-8.
  return out.dump(2) + "\n";
}

// Returns a complete report or throws; no partly filled one gets out.
Report ReadReportJson(const std::string& text) {
  // Both handlers are needed because the JSON library's exceptions do not derive from
  // std::runtime_error. Either way the caller sees one type and one prefix, for example "not a
  // probe report: matrix of the wrong size".
  try {
    const json j = json::parse(text);
    // Format and version are checked before anything else, so a foreign or newer file is refused
    // for that reason and not for some missing key.
    if (j.at("format").get<std::string>() != kFormat) throw std::runtime_error("format is not " + std::string(kFormat));
    const int version = j.at("formatVersion").get<int>();
    if (version < 1 || version > kFormatVersion) throw std::runtime_error("unknown format version");
    Report r;
    // Format 1 recorded neither definitions nor the busy reading; its labels
    // carried the processor pair, the bin edges and the threshold. Format 3
    // added the median's interval, which is recomputed from the rounds.
    r.recordsDefinitions = version >= 2;
    if (version >= 2) {
      r.minRepetitions = j.at("repetitions").at("minimum").get<int>();
      r.maxRepetitions = j.at("repetitions").at("maximum").get<int>();
      // Unlike its neighbours the seed may be absent, in which case it becomes 0.
      r.seed = j.at("repetitions").value("seed", std::uint32_t{0});
      r.budgetSeconds = j.at("budgetSeconds").get<double>();
      r.busy = ReadBusy(j.at("busy"));
    } else {
      // Fills the note that explains a missing reading, since format 1 has no busy object to take
      // it from.
      r.busy.note = "not recorded (report format 1)";
    }
    // From here on the keys are required in every accepted version.
    r.toolVersion = j.at("tool").at("version").get<std::string>();
    r.arguments = j.at("arguments").get<std::vector<std::string>>();
    r.created = j.at("created").get<std::string>();
    r.quick = j.at("quick").get<bool>();
    const json& m = j.at("machine");
    r.machine.processorName = m.at("processorName").get<std::string>();
    r.machine.logicalProcessors = m.at("logicalProcessors").get<std::uint32_t>();
    r.machine.cores = m.at("cores").get<std::uint32_t>();
    r.machine.groups = m.at("groups").get<std::uint32_t>();
    for (const json& c : m.at("caches")) {
      r.machine.caches.push_back({.level = c.at("level").get<std::uint32_t>(),
                                  .type = c.at("type").get<std::string>(),
                                  .sizeBytes = c.at("sizeBytes").get<std::uint64_t>(),
                                  .lineBytes = c.at("lineBytes").get<std::uint32_t>(),
                                  .instances = c.at("instances").get<std::uint32_t>()});
    }
    r.machine.tscHz = m.at("tscHz").get<double>();
    r.machine.performanceCounterHz = m.at("performanceCounterHz").get<double>();
    r.machine.osVersion = m.at("osVersion").get<std::string>();
    r.machine.wine = m.at("wine").get<bool>();
    r.machine.wineVersion = m.at("wineVersion").get<std::string>();
    for (const json& s : j.at("stages")) {
      r.stages.push_back({.name = s.at("name").get<std::string>(),
                          .status = s.at("status").get<std::string>(),
                          .seconds = s.at("seconds").get<double>(),
                          .note = s.at("note").get<std::string>()});
    }
    // Runs ReadSection's checks on each section in turn; the first bad one ends the whole read.
    for (const json& s : j.at("sections")) r.sections.push_back(ReadSection(s));
    return r;
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("not a probe report: ") + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("not a probe report: ") + e.what());
  }
}

}  // namespace report
