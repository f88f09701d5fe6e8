#pragma once
// The frame of probe's HTML pages: one self-contained document, styles
// inline, no scripts, fonts or anything else fetched. Portable.
#include <string>
#include <vector>

namespace report {

// A complete HTML document with `title` and `body` (already markup).
std::string HtmlPage(const std::string& title, const std::string& body);

// A figure's number as the tables show it: whole numbers in full, others
// with four significant digits, large ones without an exponent.
std::string FigureNumber(double value);

// `value` with `decimals` digits after the point ("%.*f").
std::string FixedNumber(double value, int decimals);

// The items with `separator` between each two.
std::string Join(const std::vector<std::string>& items, const std::string& separator);

}  // namespace report
