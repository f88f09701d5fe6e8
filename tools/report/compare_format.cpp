// probe compare's three forms of one comparison: the console table, the
// HTML page and the JSON document.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "compare.h"
#include "html_page.h"
#include "svg_plot.h"

namespace report {

namespace {

using nlohmann::json;

// The order in which Tally lists the verdicts. A verdict left out of this array would be missing
// from the tally and from the JSON counts, so a new one must be added here as well.
constexpr Verdict kVerdicts[] = {
    Verdict::kUnchanged, Verdict::kWithinNoise,      Verdict::kTooFewRounds,  Verdict::kImproved, Verdict::kRegressed,
    Verdict::kChanged,   Verdict::kChangedWhileBusy, Verdict::kNotComparable, Verdict::kOnlyOld,  Verdict::kOnlyNew};

// Four significant digits, so large values turn to exponent form: 12345.6 prints as "1.235e+04".
std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

std::string RatioText(const FigureChange& c) {
  // The ratio is 0 when none could be formed, and also when the new median is 0; both show as a
  // dash.
  if (c.ratio == 0) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", c.ratio);
  return buffer;
}

std::string PText(const FigureChange& c) { return c.tested ? Number(c.test.p) : "-"; }

// "10.1 [9.8, 10.4]": the median and its interval; "10.1 (2 rounds)" when
// there are too few rounds for one.
std::string SideText(const FigureChange& c, bool newer) {
  // Tells a missing or unavailable side from a measured zero, since the summary alone would show 0
  // for either.
  if (!(newer ? c.newerValue : c.olderValue)) return "-";
  const Summary& s = newer ? c.newer : c.older;
  if (s.interval.available)
    return Number(s.median) + " [" + Number(s.interval.low) + ", " + Number(s.interval.high) + "]";
  const std::size_t rounds = newer ? c.newerRounds : c.olderRounds;
  return Number(s.median) + " (" + std::to_string(rounds) + (rounds == 1 ? " round)" : " rounds)");
}

std::string VerdictWithReason(const FigureChange& c) {
  return std::string(VerdictText(c.verdict)) + (c.reason.empty() ? "" : ": " + c.reason);
}

// Two unchanged figures and one improved give "3 figures: 2 unchanged, 1 improved"; no figures at
// all give "0 figures: none".
std::string Tally(const std::vector<FigureChange>& changes) {
  std::map<Verdict, int> counts;
  for (const FigureChange& c : changes) ++counts[c.verdict];
  std::vector<std::string> tally;
  for (Verdict v : kVerdicts) {
    // Looking up an absent verdict adds it with a count of 0, which the test then skips.
    if (counts[v] > 0) tally.push_back(std::to_string(counts[v]) + " " + VerdictText(v));
  }
  return std::to_string(changes.size()) + " figures: " + (tally.empty() ? std::string("none") : Join(tally, ", "));
}

// A side without a value becomes null. Medians go out as full numbers, not in the four digits of
// the table, and where there is no interval, "noInterval" carries the reason.
json SideJson(const FigureChange& c, bool newer) {
  const bool present = newer ? c.newerValue : c.olderValue;
  if (!present) return nullptr;
  const Summary& s = newer ? c.newer : c.older;
  json out = {{"median", s.median}, {"rounds", newer ? c.newerRounds : c.olderRounds}};
  if (s.interval.available) {
    out["interval"] = {{"low", s.interval.low}, {"high", s.interval.high}};
  } else {
    out["interval"] = nullptr;
    out["noInterval"] = s.interval.note;
  }
  return out;
}

}  // namespace

std::string FormatComparisonText(const std::vector<FigureChange>& changes) {
  // Starts at the length of the heading "figure", then grows to the longest id so that the columns
  // line up.
  std::size_t width = 6;
  for (const FigureChange& c : changes) width = std::max(width, c.id.size());
  std::string out;
  char line[640];
  // Shared by the heading and the rows, so a changed column width applies to both. The star takes
  // the id width as an int, hence the cast.
  const char* format = "%-*s  %-8s  %-28s  %-28s  %7s  %8s  %s\n";
  std::snprintf(line, sizeof line, format, static_cast<int>(width), "figure", "unit", "old median [95 % interval]",
                "new median [95 % interval]", "ratio", "p", "verdict");
  out += line;
  for (const FigureChange& c : changes) {
    std::snprintf(line, sizeof line, format, static_cast<int>(width), c.id.c_str(), c.unit.c_str(),
                  SideText(c, false).c_str(), SideText(c, true).c_str(), RatioText(c).c_str(), PText(c).c_str(),
                  VerdictWithReason(c).c_str());
    out += line;
  }
  return out + Tally(changes) + "\n";
}

std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName, const std::vector<std::string>& warnings) {
  std::string body =
      "<h1>probe compare</h1>\n<p>old: " + XmlEscape(olderName) + "<br>new: " + XmlEscape(newerName) + "</p>\n";
  // Names, warnings, ids, units and reasons are free text, so they are escaped before they join
  // the markup.
  for (const std::string& w : warnings) body += "<p class=\"warning\">" + XmlEscape(w) + "</p>\n";
  body +=
      "<table>\n<tr><th>figure</th><th>unit</th><th>old median [95 % interval]</th>"
      "<th>new median [95 % interval]</th><th>ratio</th><th>p</th><th>verdict</th></tr>\n";
  for (const FigureChange& c : changes) {
    // Only the two judged directions get a class; a change seen while busy stays plain, like the
    // rest.
    const char* cls = c.verdict == Verdict::kRegressed  ? " class=\"bad\""
                      : c.verdict == Verdict::kImproved ? " class=\"good\""
                                                        : "";
    // RatioText and PText yield a formatted number or a dash, so they go in without escaping.
    body += "<tr" + std::string(cls) + "><td>" + XmlEscape(c.id) + "</td><td>" + XmlEscape(c.unit) + "</td><td>" +
            XmlEscape(SideText(c, false)) + "</td><td>" + XmlEscape(SideText(c, true)) + "</td><td>" + RatioText(c) +
            "</td><td>" + PText(c) + "</td><td>" + XmlEscape(VerdictWithReason(c)) + "</td></tr>\n";
  }
  body += "</table>\n<p>" + XmlEscape(Tally(changes)) + "</p>\n";
  return HtmlPage("probe compare", body);
}

std::string WriteComparisonJson(const std::vector<FigureChange>& changes, const std::string& olderName,
                                const std::string& newerName, const std::vector<std::string>& warnings) {
  // Made an array explicitly, so that an empty comparison writes [] and not null.
  json figures = json::array();
  std::map<Verdict, int> counts;
  for (const FigureChange& c : changes) {
    ++counts[c.verdict];
    json f = {{"id", c.id},
              {"label", c.label},
              {"unit", c.unit},
              {"old", SideJson(c, false)},
              {"new", SideJson(c, true)},
              {"ratio", c.ratio != 0 ? json(c.ratio) : json(nullptr)},
              {"p", c.tested ? json(c.test.p) : json(nullptr)},
              {"verdict", VerdictText(c.verdict)},
              {"reason", c.reason}};
    // "pExact" and "threshold" are left out when they do not apply, so a reader must expect them
    // to be absent, whereas "ratio" and "p" are present but null.
    if (c.tested) f["pExact"] = c.test.exact;
    if (c.threshold > 0) f["threshold"] = c.threshold;
    figures.push_back(f);
  }
  // An explicit object, for the same reason as the array above. Its keys are the verdict texts, so
  // rewording VerdictText changes the JSON too, and the library writes them sorted by name, not in
  // kVerdicts order.
  json tally = json::object();
  for (Verdict v : kVerdicts) {
    if (counts[v] > 0) tally[VerdictText(v)] = counts[v];
  }
  const json out = {{"old", olderName},
                    {"new", newerName},
                    {"significance", kSignificance},
                    {"intervalLevel", kIntervalLevel},
                    {"warnings", warnings},
                    {"regressed", AnyRegression(changes)},
                    {"figures", figures},
                    {"counts", tally}};
  // The dump is indented by two spaces. With its default error handling the library throws if a
  // string, such as a report name, is not valid UTF-8.
  return out.dump(2) + "\n";
}

}  // namespace report
