#pragma once
// report.json: the one writer and the one reader of the report record.
// tools/report/report.schema.json describes the same format.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report_model.h"
#include "statistics.h"

namespace report {

// The report as indented JSON text; every figure carries its rounds (in
// the order taken) and their median with its confidence interval (or why
// there is none), min, max and relative spread.
std::string WriteReportJson(const Report& r);

// The report in `text`; raises std::runtime_error naming what is missing or
// malformed. Formats 1 to 3 are read. Summaries and intervals are
// recomputed from the rounds, not trusted.
Report ReadReportJson(const std::string& text);

// What every JSON document of probe opens with, report.json's included: the
// tool and its version, the command line, when it was made (UTC, to the
// second) and the machine.
nlohmann::json ContextJson(const std::string& toolVersion, const std::vector<std::string>& arguments,
                           const std::string& created, const Machine& m);

// A median's confidence interval as report.json writes a figure's: its
// level and method, and its bounds or why there is none.
nlohmann::json IntervalJson(const MedianInterval& interval);

const char* ChartName(Chart chart);
const char* BetterName(Better better);

}  // namespace report
