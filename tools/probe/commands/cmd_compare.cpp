// probe compare: the figures of two reports side by side, and whether a
// change is beyond the machine's drift (tools/report/compare.h). Figures
// defined differently in the two reports are listed as not comparable and
// never decide the exit code. Exit code 1 when a figure regressed, 2 when a
// report cannot be read.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "commands.h"
#include "compare.h"
#include "measure_options.h"
#include "output_file.h"
#include "report_json.h"

namespace probe {

namespace {

struct CompareOptions {
  std::string older, newer, html;
  bool json = false;
};

// The reader's message without the JSON library's own tag ("[json.exception.out_of_range.403] ").
std::string WithoutLibraryTag(std::string text) {
  const std::size_t open = text.find("[json.exception.");
  const std::size_t close = open == std::string::npos ? open : text.find("] ", open);
  if (close != std::string::npos) text.erase(open, close + 2 - open);
  return text;
}

report::Report ReadReport(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  try {
    return report::ReadReportJson(text.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + WithoutLibraryTag(e.what()));
  }
}

void RunCompare(const CompareOptions& o) {
  std::vector<report::FigureChange> changes;
  try {
    const report::Report older = ReadReport(o.older), newer = ReadReport(o.newer);
    const std::vector<std::string> warnings = report::ComparisonWarnings(older, newer);
    changes = report::CompareReports(older, newer);
    if (o.json) {
      std::printf("%s", report::WriteComparisonJson(changes, o.older, o.newer, warnings).c_str());
    } else {
      for (const std::string& w : warnings) std::printf("%s\n", w.c_str());
      std::printf("%s", report::FormatComparisonText(changes).c_str());
    }
    if (!o.html.empty()) WriteTextFile(o.html, report::RenderComparisonHtml(changes, o.older, o.newer, warnings));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe: %s\n", e.what());
    throw CLI::RuntimeError(2);
  }
  if (report::AnyRegression(changes)) throw CLI::RuntimeError(1);
}

}  // namespace

void AddCompareCommand(CLI::App& app, const CommandContext& /*ctx*/) {
  auto o = std::make_shared<CompareOptions>();
  CLI::App* cmd = app.add_subcommand(
      "compare",
      "compare two report.json files figure by figure, like only with like; exit 1 when a figure regressed: its "
      "medians apart beyond its threshold and its rounds apart by the rank test (p < 0.01), 2 when a report cannot "
      "be read");
  cmd->add_option("old", o->older, "the earlier report.json")->required();
  cmd->add_option("new", o->newer, "the later report.json")->required();
  AddOutputFileOption(cmd, "--html", o->html, "also write the comparison as an HTML page");
  AddJsonFlag(cmd, o->json);
  cmd->callback([o] { RunCompare(*o); });
}

}  // namespace probe
