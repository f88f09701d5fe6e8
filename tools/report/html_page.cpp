#include "html_page.h"

#include <cmath>
#include <cstdio>

#include "svg_plot.h"

namespace report {

std::string HtmlPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + XmlEscape(title) +
         "</title>\n<style>\n"
         "body { font-family: sans-serif; margin: 2em; color: #222; max-width: 80em; }\n"
         "table { border-collapse: collapse; margin: 0.5em 0 2em 0; }\n"
         "th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: right; }\n"
         "th:first-child, td:first-child { text-align: left; }\n"
         "table.matrix td, table.matrix th { font-size: 80%; padding: 0.1em 0.3em; }\n"
         "tr.bad td { background: #fdd; }\n"
         "tr.good td { background: #dfd; }\n"
         "figure { margin: 1em 0; }\n"
         ".note { color: #555; }\n"
         ".warning { background: #fde8c8; border-left: 0.3em solid #e08000; padding: 0.4em 0.8em; }\n"
         "tr.noisy td { background: #fff4d6; }\n"
         "td.unavailable { text-align: left; color: #555; }\n"
         "</style>\n</head>\n<body>\n" +
         body + "</body>\n</html>\n";
}

std::string FigureNumber(double value) {
  char buffer[40];
  if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else if (std::isfinite(value) && std::fabs(value) >= 1e4) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.4g", value);
  }
  return buffer;
}

std::string FixedNumber(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) out += separator;
    out += items[k];
  }
  return out;
}

}  // namespace report
