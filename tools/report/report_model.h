#pragma once
// What `probe report` measured, in plain records: the machine, the stages that
// ran, and one section per measurement with its figures. report.json is this
// record written out (report_json.h); report.html and `probe compare` are
// made from it. Portable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "statistics.h"

namespace report {

// A labelled vertical line at x on a chart (e.g. a cache size on the
// latency ladder).
struct Mark {
  double x = 0;
  std::string label;
};

// A square matrix of core-to-core figures with its core labels:
// values[i * n + j] for row i (initiator) and column j (responder), n =
// labels.size().
struct CoreMatrix {
  std::vector<std::string> labels;
  std::vector<double> values;

  std::size_t size() const { return labels.size(); }
  double at(std::size_t i, std::size_t j) const { return values[i * labels.size() + j]; }
};

// Which way a figure moves when things get better; kNone for facts of the
// machine (sizes, counts, frequencies) and for extremes (the slowest single
// sample, and the deviation it drives), which follow whatever else the
// machine did at that moment: they change but do not regress.
enum class Better { kNone, kLower, kHigher };

// What a figure's value depends on besides its id, as (name, value) text
// pairs: the processor ("cpu"), the working set ("sizeMiB"), the processor
// pair, the bin edges, a threshold. Two figures are compared only when their
// definitions hold the same pairs.
using Definition = std::vector<std::pair<std::string, std::string>>;

// The spread up to which a figure counts as stable: 5 % for medians, means
// and rates, 25 % for tails and extremes (99th percentiles, slowest samples,
// counts of rare events), which move more from run to run.
constexpr double kCentralThreshold = 0.05;
constexpr double kTailThreshold = 0.25;

// The threshold of a count of samples (a histogram bin, samples above a
// threshold) with this median: a count moves by about its square root from
// run to run, so three times that share, and at least kTailThreshold.
double CountThreshold(double median);

// One measured or reported number, with every round that made it.
struct Figure {
  std::string id;     // unique within the report, e.g. "latency/16MiB"
  std::string label;  // its row in the tables, e.g. "16 MiB"
  std::string unit;   // "ns", "GiB/s", "bytes", "Hz", ...
  Better better = Better::kNone;
  double x = 0;                     // its place on the section's chart axis (MiB, threads, ...)
  std::vector<double> repetitions;  // one value per round, in the order taken
  Definition defines;
  double threshold = kCentralThreshold;
  std::string openEnded;     // a histogram bin that also counts everything "below" or "above" it; else empty
  std::string notAvailable;  // why this platform gives no value (no repetitions then); else empty
};

// Median (the mean of the middle two for an even count), smallest and
// largest repetition, the relative spread (max - min) / median (0 when the
// median is 0) and the median's confidence interval at kIntervalLevel. All
// zero for no repetitions.
struct Summary {
  double median = 0, min = 0, max = 0, spread = 0;
  MedianInterval interval;
};
Summary Summarise(const std::vector<double>& values);

// The spread that decides stability: the narrowest range of a majority of
// the repetitions (half of them plus one, at least two), over its own
// median. An outlier among several agreeing repetitions does not make a
// figure noisy, and more repetitions can settle one that started noisy.
// 0 for fewer than two repetitions or a median of 0.
double MajoritySpread(const std::vector<double>& values);

enum class Stability { kStable, kNoisy, kNotAvailable };

// kStable when MajoritySpread is within the figure's threshold; kNotAvailable
// when the platform gives no value.
Stability StabilityOf(const Figure& f);

// "stable", "noisy", "not available".
const char* StabilityText(Stability s);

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

// How busy the machine was with work other than the report's own, from the
// system's busy time (all processors together): over a short wait before the
// first stage and over the whole run, less this process's own processor
// time. `available` is false where the system reports no busy time; `note`
// then says why.
struct Busy {
  bool available = false;
  std::string source;  // where the times came from, e.g. "GetSystemTimes"
  std::string note;
  double thresholdPercent = 10;  // busy at or above this share of all processors' time
  double beforePercent = 0, duringPercent = 0;
  double beforeSeconds = 0, duringSeconds = 0;  // the two intervals, wall-clock time
};

// True when other work reached the threshold before or during the run.
bool IsBusy(const Busy& b);

// Processor time in seconds, summed over every processor: busy (not idle),
// total, and this process's own; and the wall-clock time of the reading.
struct ProcessorTimes {
  bool available = false;
  double busy = 0, total = 0, own = 0;
  double wall = 0;
};

// Busy from three readings: before the wait, after it (the run's start) and
// at the run's end. Not available when a reading is, or when the system's
// total time did not advance.
Busy BusyFrom(const ProcessorTimes& waitStart, const ProcessorTimes& runStart, const ProcessorTimes& runEnd,
              double thresholdPercent, const std::string& source);

struct Report {
  std::string toolVersion;
  std::vector<std::string> arguments;
  std::string created;  // UTC, "2026-12-30T08:40:00Z"
  bool quick = false;
  Machine machine;
  std::vector<StageRecord> stages;
  std::vector<Section> sections;
  // Written since format 2: what defines each figure, the busy reading and
  // the repetition budget. A report read from format 1 has none of them.
  bool recordsDefinitions = true;
  Busy busy;
  double budgetSeconds = 0;  // time the run could spend on repetitions beyond the minimum
  int minRepetitions = 0, maxRepetitions = 0;
  std::uint32_t seed = 0;  // the seed of each round's order of stages; 0 where not recorded
};

// The figures of `r` that did not settle: noisy after their last repetition.
std::vector<const Figure*> UnsettledFigures(const Report& r);

// The warnings a report opens with: a busy machine, figures that did not
// settle, stages that failed. Empty when there is nothing to warn about.
std::vector<std::string> Warnings(const Report& r);

// Every figure of every section, in report order.
std::vector<const Figure*> AllFigures(const Report& r);

}  // namespace report
