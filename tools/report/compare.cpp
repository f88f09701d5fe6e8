#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "html_page.h"
#include "svg_plot.h"

namespace report {

namespace {

// Why two figures of one id are not to be compared; empty when they are.
std::string NotComparable(const Report& older, const Figure& a, const Report& newer, const Figure& b) {
  if (!a.notAvailable.empty()) return "not available in the old report: " + a.notAvailable;
  if (!b.notAvailable.empty()) return "not available in the new report: " + b.notAvailable;
  if (older.recordsDefinitions && newer.recordsDefinitions) return DefinitionDifference(a.defines, b.defines);
  if (a.label != b.label) return "\"" + a.label + "\" against \"" + b.label + "\"";
  return "";
}

void Judge(const Figure& a, const Figure& b, FigureChange& c) {
  const Summary &x = c.older, &y = c.newer;
  if (x.median == y.median && x.min == y.min && x.max == y.max) {
    c.verdict = Verdict::kUnchanged;
    return;
  }
  // What the table shows as 1.000 is no change.
  if (x.median != 0 && std::fabs(c.ratio - 1) < 0.0005) {
    c.verdict = Verdict::kUnchanged;
    return;
  }
  const double tolerance = std::max(a.threshold, b.threshold);
  if ((y.min <= x.max && x.min <= y.max) || (x.median != 0 && std::fabs(c.ratio - 1) <= tolerance)) {
    c.verdict = Verdict::kWithinNoise;
    return;
  }
  if (c.better == Better::kNone) {
    c.verdict = Verdict::kChanged;
    return;
  }
  const bool noisyOld = StabilityOf(a) != Stability::kStable, noisyNew = StabilityOf(b) != Stability::kStable;
  if (noisyOld || noisyNew) {
    c.verdict = Verdict::kNoisy;
    c.reason = std::string("noisy in ") + (noisyOld && noisyNew ? "both reports"
                                           : noisyOld           ? "the old report"
                                                                : "the new report");
    return;
  }
  const bool up = y.median > x.median;
  c.verdict = (c.better == Better::kLower) == up ? Verdict::kRegressed : Verdict::kImproved;
}

FigureChange Start(const Figure& f) {
  FigureChange c{f.id, f.label, f.unit, f.better, {}, {}, 0, {}, {}};
  c.olderValue = c.newerValue = f.notAvailable.empty();
  return c;
}

std::string Number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

std::string RatioText(const FigureChange& c) {
  if (c.ratio == 0) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", c.ratio);
  return buffer;
}

std::string SideText(const FigureChange& c, bool newer) {
  if (!(newer ? c.newerValue : c.olderValue)) return "-";
  const Summary& s = newer ? c.newer : c.older;
  return Number(s.median) + " [" + Number(s.min) + ", " + Number(s.max) + "]";
}

}  // namespace

const char* VerdictText(Verdict v) {
  switch (v) {
    case Verdict::kUnchanged:
      return "unchanged";
    case Verdict::kWithinNoise:
      return "within noise";
    case Verdict::kImproved:
      return "improved";
    case Verdict::kRegressed:
      return "REGRESSED";
    case Verdict::kChanged:
      return "changed";
    case Verdict::kNoisy:
      return "noisy";
    case Verdict::kNotComparable:
      return "not comparable";
    case Verdict::kOnlyOld:
      return "only in old";
    case Verdict::kOnlyNew:
      break;
  }
  return "only in new";
}

std::vector<FigureChange> CompareReports(const Report& older, const Report& newer) {
  std::map<std::string, const Figure*> newById;
  for (const Figure* f : AllFigures(newer)) newById.emplace(f->id, f);
  std::vector<FigureChange> out;
  for (const Figure* f : AllFigures(older)) {
    FigureChange c = Start(*f);
    c.older = Summarise(f->repetitions);
    const auto found = newById.find(f->id);
    if (found == newById.end()) {
      c.verdict = Verdict::kOnlyOld;
      c.newerValue = false;
    } else {
      const Figure& g = *found->second;
      c.newerValue = g.notAvailable.empty();
      c.newer = Summarise(g.repetitions);
      c.reason = NotComparable(older, *f, newer, g);
      if (!c.reason.empty()) {
        c.verdict = Verdict::kNotComparable;
      } else {
        c.ratio = c.older.median != 0 ? c.newer.median / c.older.median : 0;
        Judge(*f, g, c);
      }
      newById.erase(found);
    }
    out.push_back(c);
  }
  for (const Figure* f : AllFigures(newer)) {
    if (newById.count(f->id) == 0) continue;
    FigureChange c = Start(*f);
    c.newer = Summarise(f->repetitions);
    c.verdict = Verdict::kOnlyNew;
    c.olderValue = false;
    out.push_back(c);
  }
  return out;
}

std::string DefinitionDifference(const Definition& older, const Definition& newer) {
  std::map<std::string, std::pair<std::string, std::string>> both;
  std::vector<std::string> order;
  for (const auto& [name, value] : older) {
    if (both.count(name) == 0) order.push_back(name);
    both[name] = {value, "-"};
  }
  for (const auto& [name, value] : newer) {
    if (both.count(name) == 0) {
      order.push_back(name);
      both[name] = {"-", value};
    } else {
      both[name].second = value;
    }
  }
  std::vector<std::string> parts;
  for (const std::string& name : order) {
    const auto& [a, b] = both[name];
    if (a != b) parts.push_back(name + " " + a + " against " + b);
  }
  return Join(parts, "; ");
}

std::vector<std::string> ComparisonWarnings(const Report& older, const Report& newer) {
  std::vector<std::string> out;
  const std::pair<const char*, const Report*> sides[] = {{"old", &older}, {"new", &newer}};
  for (const auto& [name, r] : sides) {
    char line[256];
    if (IsBusy(r->busy)) {
      std::snprintf(line, sizeof line,
                    "warning: the %s report was taken on a busy machine (other work %.0f %% before, %.0f %% during "
                    "the run); its figures may not be trusted",
                    name, r->busy.beforePercent, r->busy.duringPercent);
      out.push_back(line);
    }
    if (!r->recordsDefinitions) {
      std::snprintf(line, sizeof line,
                    "note: the %s report (format 1) records no definitions; figures are compared when their labels "
                    "match",
                    name);
      out.push_back(line);
    }
  }
  return out;
}

bool AnyRegression(const std::vector<FigureChange>& changes) {
  for (const FigureChange& c : changes) {
    if (c.verdict == Verdict::kRegressed) return true;
  }
  return false;
}

std::string FormatComparisonText(const std::vector<FigureChange>& changes) {
  std::size_t width = 6;
  for (const FigureChange& c : changes) width = std::max(width, c.id.size());
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%-*s  %-8s  %-28s  %-28s  %7s  %s\n", static_cast<int>(width), "figure", "unit",
                "old median [min, max]", "new median [min, max]", "ratio", "verdict");
  out += line;
  std::map<std::string, int> counts;
  for (const FigureChange& c : changes) {
    std::snprintf(line, sizeof line, "%-*s  %-8s  %-28s  %-28s  %7s  %s\n", static_cast<int>(width), c.id.c_str(),
                  c.unit.c_str(), SideText(c, false).c_str(), SideText(c, true).c_str(), RatioText(c).c_str(),
                  (std::string(VerdictText(c.verdict)) + (c.reason.empty() ? "" : ": " + c.reason)).c_str());
    out += line;
    ++counts[VerdictText(c.verdict)];
  }
  std::vector<std::string> tally;
  for (Verdict v :
       {Verdict::kUnchanged, Verdict::kWithinNoise, Verdict::kImproved, Verdict::kRegressed, Verdict::kChanged,
        Verdict::kNoisy, Verdict::kNotComparable, Verdict::kOnlyOld, Verdict::kOnlyNew}) {
    const int n = counts[VerdictText(v)];
    if (n > 0) tally.push_back(std::to_string(n) + " " + VerdictText(v));
  }
  return out + std::to_string(changes.size()) +
         " figures: " + (tally.empty() ? std::string("none") : Join(tally, ", ")) + "\n";
}

std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName, const std::vector<std::string>& warnings) {
  std::string body =
      "<h1>probe compare</h1>\n<p>old: " + XmlEscape(olderName) + "<br>new: " + XmlEscape(newerName) + "</p>\n";
  for (const std::string& w : warnings) body += "<p class=\"warning\">" + XmlEscape(w) + "</p>\n";
  body +=
      "<table>\n<tr><th>figure</th><th>unit</th><th>old median [min, max]</th>"
      "<th>new median [min, max]</th><th>ratio</th><th>verdict</th></tr>\n";
  for (const FigureChange& c : changes) {
    const char* cls = c.verdict == Verdict::kRegressed  ? " class=\"bad\""
                      : c.verdict == Verdict::kImproved ? " class=\"good\""
                                                        : "";
    body += "<tr" + std::string(cls) + "><td>" + XmlEscape(c.id) + "</td><td>" + XmlEscape(c.unit) + "</td><td>" +
            XmlEscape(SideText(c, false)) + "</td><td>" + XmlEscape(SideText(c, true)) + "</td><td>" + RatioText(c) +
            "</td><td>" + VerdictText(c.verdict) + (c.reason.empty() ? "" : ": " + XmlEscape(c.reason)) +
            "</td></tr>\n";
  }
  body += "</table>\n";
  return HtmlPage("probe compare", body);
}

}  // namespace report
