#pragma once
// What `probe report` measured, in plain records: the machine, the stages that
// ran, and one section per measurement with its figures. report.json is this
// record written out (report_json.h); report.html and `probe compare` are
// made from it. Portable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core_matrix.h"
#include "svg_plot.h"

namespace report {

// Which way a figure moves when things get better; kNone for facts of the
// machine (sizes, counts, frequencies), which change but do not regress.
enum class Better { kNone, kLower, kHigher };

// One measured or reported number, with every repetition that made it.
struct Figure {
  std::string id;     // unique within the report, e.g. "latency/16MiB"
  std::string label;  // its row in the tables, e.g. "16 MiB"
  std::string unit;   // "ns", "GiB/s", "bytes", "Hz", ...
  Better better = Better::kNone;
  double x = 0;  // its place on the section's chart axis (MiB, threads, ...)
  std::vector<double> repetitions;
};

// Median (the mean of the middle two for an even count), smallest and
// largest repetition, and the relative spread (max - min) / median (0 when
// the median is 0). All zero for no repetitions.
struct Summary {
  double median = 0, min = 0, max = 0, spread = 0;
};
Summary Summarise(const std::vector<double>& values);

enum class Chart {
  kNone,
  kLadder,   // line over a log-scaled x axis, with a band from min to max
  kCurve,    // line over a linear x axis, with a band from min to max
  kBars,     // one bar per figure, whiskers from min to max
  kHeatmap,  // the section's matrix
};

// Text cells for what is listed rather than measured (CPU sets, cache records).
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

struct Section {
  std::string id;  // the stage's name, e.g. "latency"
  std::string title;
  std::string note;  // how it was measured, in one sentence
  Chart chart = Chart::kNone;
  std::string xLabel, yLabel;
  std::vector<Mark> marks;
  std::vector<Figure> figures;
  CoreMatrix matrix;       // kHeatmap: the median matrix, row = initiator
  std::string matrixUnit;  // kHeatmap: unit of the matrix values
  Table table;
};

struct CacheLevel {
  std::uint32_t level = 0;
  std::string type;             // "data", "instruction", "unified", "trace"
  std::uint64_t sizeBytes = 0;  // one instance
  std::uint32_t lineBytes = 0;
  std::uint32_t instances = 0;
};

struct Machine {
  std::string processorName;
  std::uint32_t logicalProcessors = 0;
  std::uint32_t cores = 0;
  std::uint32_t groups = 0;
  std::vector<CacheLevel> caches;
  double tscHz = 0;
  double performanceCounterHz = 0;
  std::string osVersion;  // "10.0.19045"
  bool wine = false;
  std::string wineVersion;  // empty when not under Wine
};

// One stage of the run: "ok", "skipped" (with the reason) or "failed" (with
// the error text).
struct StageRecord {
  std::string name;
  std::string status;
  double seconds = 0;
  std::string note;
};

struct Report {
  std::string toolVersion;
  std::vector<std::string> arguments;
  std::string created;  // UTC, "2026-12-30T08:40:00Z"
  bool quick = false;
  Machine machine;
  std::vector<StageRecord> stages;
  std::vector<Section> sections;
};

// Every figure of every section, in report order.
std::vector<const Figure*> AllFigures(const Report& r);

}  // namespace report
