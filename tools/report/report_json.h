#pragma once
// report.json: the one writer and the one reader of the report record.
// tools/report/report.schema.json describes the same format.
#include <string>

#include "report_model.h"

namespace report {

// The report as indented JSON text; every figure carries its rounds (in
// the order taken) and their median with its confidence interval (or why
// there is none), min, max and relative spread.
std::string WriteReportJson(const Report& r);

// The report in `text`; raises std::runtime_error naming what is missing or
// malformed. Formats 1 to 3 are read. Summaries and intervals are
// recomputed from the rounds, not trusted.
Report ReadReportJson(const std::string& text);

const char* ChartName(Chart chart);
const char* BetterName(Better better);

}  // namespace report
