// probe affinity: a process's affinity mask through cpuplace.dll (read, or set
// then read), or a thread's mask and ideal processor (set).
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "command_output.h"
#include "commands.h"
#include "cpuplace.h"
#include "measure_options.h"
#include "topology/cpu_set_text.h"

namespace probe {

namespace {

struct AffinityOptions {
  std::uint32_t process = 0;
  std::uint32_t thread = 0;
  std::string set;
  std::string ideal;
  bool isThread = false;
  bool json = false;
};

std::uint64_t OneWord(const std::string& text) {
  const auto words = cpuplace::ParseMaskWords(text);
  if (!words || words->size() > 1) throw BadInput(text + " is not a 64-bit mask (hex with 0x, or decimal)");
  return words->empty() ? 0 : (*words)[0];
}

void Check(const char* what, std::uint32_t code) {
  if (code != CPUPLACE_OK) throw std::runtime_error(std::string(what) + " failed with error " + std::to_string(code));
}

void Run(const AffinityOptions& o, const CommandContext& ctx) {
  const ExportTable dll =
      ctx.exports(L"cpuplace.dll", {"OstrelSetThreadAffinityMaskByMask", "OstrelSetThreadIdealProcessorByMask",
                                    "OstrelSetProcessAffinityMaskByMask", "OstrelGetProcessAffinityMask"});
  if (o.isThread) {
    if (!o.set.empty()) {
      std::uint64_t previous = 0;
      Check("OstrelSetThreadAffinityMaskByMask",
            dll.Get<decltype(OstrelSetThreadAffinityMaskByMask)>("OstrelSetThreadAffinityMaskByMask")(
                o.thread, OneWord(o.set), &previous));
      std::printf("thread %u affinity: %s (was %s)\n", o.thread, cpuplace::FormatMaskWords({OneWord(o.set)}).c_str(),
                  cpuplace::FormatMaskWords({previous}).c_str());
    }
    if (!o.ideal.empty()) {
      Check("OstrelSetThreadIdealProcessorByMask",
            dll.Get<decltype(OstrelSetThreadIdealProcessorByMask)>("OstrelSetThreadIdealProcessorByMask")(
                o.thread, OneWord(o.ideal)));
      std::printf("thread %u ideal processor: lowest bit of %s\n", o.thread, o.ideal.c_str());
    }
    if (o.set.empty() && o.ideal.empty()) throw BadInput("--thread needs --set or --ideal");
    return;
  }
  if (!o.ideal.empty()) throw BadInput("--ideal needs --thread");
  if (!o.set.empty()) {
    Check("OstrelSetProcessAffinityMaskByMask", dll.Get<decltype(OstrelSetProcessAffinityMaskByMask)>(
                                                    "OstrelSetProcessAffinityMaskByMask")(o.process, OneWord(o.set)));
  }
  std::uint64_t process = 0, system = 0;
  Check("OstrelGetProcessAffinityMask",
        dll.Get<decltype(OstrelGetProcessAffinityMask)>("OstrelGetProcessAffinityMask")(o.process, &process, &system));
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"pid", o.process},
                {"processMask", cpuplace::FormatMaskWords({process})},
                {"systemMask", cpuplace::FormatMaskWords({system})}};
      },
      [&] {
        std::printf("process %u affinity: %s (system %s)\n", o.process, cpuplace::FormatMaskWords({process}).c_str(),
                    cpuplace::FormatMaskWords({system}).c_str());
      });
}

}  // namespace

void AddAffinityCommand(CLI::App& app, const CommandContext& ctx) {
  auto o = std::make_shared<AffinityOptions>();
  CLI::App* cmd = app.add_subcommand("affinity", "affinity masks through cpuplace.dll");
  auto* pid = cmd->add_option("pid", o->process, "process ID")->check(SystemId());
  auto* tid = cmd->add_option("--thread", o->thread, "thread ID instead of a process")->check(SystemId());
  pid->excludes(tid);
  cmd->add_option("--set", o->set, "affinity mask to set (0: all processors for a process)");
  cmd->add_option("--ideal", o->ideal, "with --thread: the lowest set bit becomes the ideal processor");
  cmd->add_flag("--json", o->json, "print a process's masks as JSON instead of a line");
  cmd->callback([o, pid, tid, &ctx] {
    o->isThread = tid->count() > 0;
    if (pid->count() == 0 && !o->isThread) throw BadInput("give a process ID or --thread TID");
    Run(*o, ctx);
  });
}

}  // namespace probe
