#pragma once
// report.json: the one writer and the one reader of the report record.
// tools/report/report.schema.json describes the same format.
#include <string>

#include "report_model.h"

namespace report {

// The report as indented JSON text; every figure carries its repetitions and
// their median, min, max and relative spread.
std::string WriteReportJson(const Report& r);

// The report in `text`; raises std::runtime_error naming what is missing or
// malformed. Summaries are recomputed from the repetitions, not trusted.
Report ReadReportJson(const std::string& text);

const char* ChartName(Chart chart);
const char* BetterName(Better better);

}  // namespace report
