// probe: runs the project's DLLs the way the host application does and prints
// what they measure or report.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "input_checks.h"
#include "output_file.h"
#include "process_limits.h"

#ifndef PROBE_VERSION
#define PROBE_VERSION "0"
#endif

namespace {

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0    success\n"
    "  1    a measurement failed, or a placement command's status was not 0\n"
    "  2    bad input (the message names the option, the value and the allowed range) or a file that cannot be read\n"
    "  130  interrupted by Ctrl-C or Ctrl-Break; what the run had written is removed";

// Edits (insertions, deletions, substitutions) that turn a into b.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown subcommand frobnicate; the nearest: ..." for a first word that
// names no subcommand; empty when it names one (or is an option).
std::string UnknownSubcommand(const CLI::App& app, const std::string& word) {
  if (word.empty() || word[0] == '-') return {};
  std::vector<std::pair<std::size_t, std::string>> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == word) return {};
    names.emplace_back(Distance(word, sub->get_name()), sub->get_name());
  }
  std::sort(names.begin(), names.end());
  std::string nearest;
  for (std::size_t k = 0; k < names.size() && k < 3 && names[k].first <= names[0].first + 1; ++k) {
    nearest += (nearest.empty() ? "" : ", ") + names[k].second;
  }
  return "unknown subcommand " + word + "; the nearest: " + nearest + " (probe --help lists them all)";
}

// "probe latency" for an error of the latency subcommand.
std::string Prefix(const CLI::App& app) {
  std::string prefix = "probe";
  for (const CLI::App* sub : app.get_subcommands()) prefix += " " + sub->get_name();
  return prefix;
}

// probe writes UTF-8. A console shows it as such only when three things
// hold while probe runs: the console decodes UTF-8 (its output code page,
// given back when main returns), the C runtime passes the bytes on unchanged
// (binary mode: Wine's runtime re-encodes text-mode output from its "C" locale;
// a console takes a bare line feed as a new line), and each character's bytes
// arrive in one write (full buffering: printf writes an unbuffered stream
// byte by byte, and the console decodes each write alone). Streams are
// flushed where probe flushes them for pipes already, and here before the
// code page goes back. A run ended by Ctrl-C leaves the console at UTF-8.
// Streams that are no console are left as they are.
class ConsoleUtf8 {
 public:
  ConsoleUtf8() : previous_(GetConsoleOutputCP()) {
    if (previous_ == 0) return;  // no console
    SetConsoleOutputCP(CP_UTF8);
    for (FILE* stream : {stdout, stderr}) {
      DWORD mode = 0;
      if (!GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode)) continue;
      _setmode(_fileno(stream), _O_BINARY);
      std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    }
  }
  ~ConsoleUtf8() {
    if (previous_ == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(previous_);
  }
  ConsoleUtf8(const ConsoleUtf8&) = delete;
  ConsoleUtf8& operator=(const ConsoleUtf8&) = delete;

 private:
  UINT previous_;
};

}  // namespace

int main(int argc, char** argv) {
  const ConsoleUtf8 console;
  // Named here, or the help would show the program's Windows path.
  CLI::App app{"probe: drive memprobe.dll and cpuplace.dll from the command line", "probe"};
  app.require_subcommand(1);
  app.option_defaults()->always_capture_default();
  app.set_version_flag("--version", "probe " PROBE_VERSION, "print the version that report.json records, and exit");
  app.footer(kExitCodes);
  // File arguments may be paths that start with '/' (Wine accepts Unix paths).
  app.allow_windows_style_options(false);
  // The machine is read once, here; the input checks and the commands take it from the context.
  const probe::CommandContext context{.limits = probe::ReadProcessLimits(),
                                      .arguments = std::vector<std::string>(argv + 1, argv + argc)};
  for (const probe::Command& command : probe::kCommands) command.add(app, context);

  if (argc > 1) {
    const std::string unknown = UnknownSubcommand(app, argv[1]);
    if (!unknown.empty()) {
      std::fprintf(stderr, "probe: %s\n", unknown.c_str());
      return probe::kExitBadInput;
    }
  }
  const probe::InterruptScope interrupts;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const std::string name = e.get_name();
    // Help, the version and a command's own exit code print what they print.
    if (name == "CallForHelp" || name == "CallForAllHelp" || name == "CallForVersion" || name == "RuntimeError") {
      return app.exit(e);
    }
    std::fprintf(stderr, "%s: %s\n", Prefix(app).c_str(), e.what());
    return probe::kExitBadInput;
  } catch (const probe::BadInput& e) {
    std::fprintf(stderr, "%s: %s\n", Prefix(app).c_str(), e.what());
    return probe::kExitBadInput;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe: %s\n", e.what());
    return probe::kExitFailed;
  }
  return probe::kExitOk;
}
