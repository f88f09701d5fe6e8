#include "compare.h"

#include <cstdio>
#include <map>

#include "html_page.h"
#include "svg_plot.h"

namespace report {

namespace {

Verdict Judge(const Summary& a, const Summary& b, Better better) {
  if (a.median == b.median && a.min == b.min && a.max == b.max) return Verdict::kUnchanged;
  if (b.min <= a.max && a.min <= b.max) return Verdict::kWithinNoise;
  const bool up = b.median > a.median;
  switch (better) {
    case Better::kLower:
      return up ? Verdict::kRegressed : Verdict::kImproved;
    case Better::kHigher:
      return up ? Verdict::kImproved : Verdict::kRegressed;
    case Better::kNone:
      break;
  }
  return Verdict::kChanged;
}

FigureChange Start(const Figure& f) { return FigureChange{f.id, f.label, f.unit, f.better, {}, {}, 0, {}}; }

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
  const bool missing = newer ? c.verdict == Verdict::kOnlyOld : c.verdict == Verdict::kOnlyNew;
  if (missing) return "-";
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
    } else {
      c.newer = Summarise(found->second->repetitions);
      c.ratio = c.older.median != 0 ? c.newer.median / c.older.median : 0;
      c.verdict = Judge(c.older, c.newer, f->better);
      newById.erase(found);
    }
    out.push_back(c);
  }
  for (const Figure* f : AllFigures(newer)) {
    if (newById.count(f->id) == 0) continue;
    FigureChange c = Start(*f);
    c.newer = Summarise(f->repetitions);
    c.verdict = Verdict::kOnlyNew;
    out.push_back(c);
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
                  VerdictText(c.verdict));
    out += line;
    ++counts[VerdictText(c.verdict)];
  }
  std::vector<std::string> tally;
  for (Verdict v : {Verdict::kUnchanged, Verdict::kWithinNoise, Verdict::kImproved, Verdict::kRegressed,
                    Verdict::kChanged, Verdict::kOnlyOld, Verdict::kOnlyNew}) {
    const int n = counts[VerdictText(v)];
    if (n > 0) tally.push_back(std::to_string(n) + " " + VerdictText(v));
  }
  return out + std::to_string(changes.size()) +
         " figures: " + (tally.empty() ? std::string("none") : Join(tally, ", ")) + "\n";
}

std::string RenderComparisonHtml(const std::vector<FigureChange>& changes, const std::string& olderName,
                                 const std::string& newerName) {
  std::string body = "<h1>probe compare</h1>\n<p>old: " + XmlEscape(olderName) + "<br>new: " + XmlEscape(newerName) +
                     "</p>\n<table>\n<tr><th>figure</th><th>unit</th><th>old median [min, max]</th>"
                     "<th>new median [min, max]</th><th>ratio</th><th>verdict</th></tr>\n";
  for (const FigureChange& c : changes) {
    const char* cls = c.verdict == Verdict::kRegressed  ? " class=\"bad\""
                      : c.verdict == Verdict::kImproved ? " class=\"good\""
                                                        : "";
    body += "<tr" + std::string(cls) + "><td>" + XmlEscape(c.id) + "</td><td>" + XmlEscape(c.unit) + "</td><td>" +
            XmlEscape(SideText(c, false)) + "</td><td>" + XmlEscape(SideText(c, true)) + "</td><td>" + RatioText(c) +
            "</td><td>" + VerdictText(c.verdict) + "</td></tr>\n";
  }
  body += "</table>\n";
  return HtmlPage("probe compare", body);
}

}  // namespace report
