#pragma once
// A core-to-core heatmap: one cell per ordered pair, the core labels on both
// axes and a colour scale with its unit. Portable.
#include <string>

#include "core_matrix.h"

namespace report {

struct Heatmap {
  std::string title;
  std::string rowAxis;     // e.g. "initiator core"
  std::string columnAxis;  // e.g. "responder core"
  std::string unit;        // e.g. "ns"
  CoreMatrix matrix;
};

// The colour of `fraction` (clamped to 0 ... 1) on the scale, as "#rrggbb":
// dark blue for the lowest values through green to yellow for the highest.
std::string ScaleColour(double fraction);

// A complete SVG document; text is XML-escaped. The scale spans the finite
// off-diagonal values; the diagonal and non-finite cells are grey.
std::string RenderHeatmapSvg(const Heatmap& map);

}  // namespace report
