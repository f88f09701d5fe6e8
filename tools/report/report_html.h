#pragma once
// report.html: the whole report on one self-contained page. Portable.
#include <string>

#include "report_model.h"

namespace report {

// The page: the machine and the stages, then per section its chart as inline
// SVG (the spread as a band or whiskers) and beneath it the table of its
// numbers, one row per figure (data-id = the figure's id); a heatmap's cores
// are ordered so that near clusters sit together, in the chart and its table.
std::string RenderReportHtml(const Report& r);

}  // namespace report
