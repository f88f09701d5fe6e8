// probe priority / throttle / powerplan / conflicts / reset / bind: one
// cpuplace.dll export each, printing the status code with its name and, on
// success, what changed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "cpuplace.h"
#include "cpuplace_text.h"
#include "input_checks.h"
#include "measure_options.h"

namespace probe {

namespace {

const char* const kLevelNames[] = {"idle class, idle threads",     "below-normal class, below-normal threads",
                                   "normal class, normal threads", "above-normal class, above-normal threads",
                                   "high class, highest threads",  "realtime class, time-critical threads"};

// CLI11 takes the exit code from a callback through this exception.
[[noreturn]] void Exit(int code) { throw CLI::RuntimeError(code); }

void Finish(int code) {
  if (code != 0) Exit(code);
}

std::string Hex(std::uint64_t value) { return cpuplace::FormatMaskWords({value}); }

}  // namespace

void AddPlacementCommands(CLI::App& app, const CommandContext& ctx) {
  {
    auto pid = std::make_shared<std::uint32_t>(0);
    auto level = std::make_shared<std::uint32_t>(0);
    CLI::App* cmd = app.add_subcommand("priority", "priority class of a process and of all its threads");
    cmd->add_option("pid", *pid, "process ID")->required()->check(SystemId());
    cmd->add_option("level", *level, "0 idle, 1 below normal, 2 normal, 3 above normal, 4 high, 5 realtime")
        ->required()
        ->check(WholeIn(0, 5));
    cmd->callback([pid, level, &ctx] {
      const ExportTable dll = ctx.exports(L"cpuplace.dll", {"OstrelSetProcessAndThreadsPriority"});
      const std::uint32_t code =
          dll.Get<decltype(OstrelSetProcessAndThreadsPriority)>("OstrelSetProcessAndThreadsPriority")(*pid, *level);
      const int exit = PrintStatus(
          "OstrelSetProcessAndThreadsPriority(" + std::to_string(*pid) + ", " + std::to_string(*level) + ")", code);
      if (code == 0) std::printf("process %u: %s\n", *pid, kLevelNames[*level]);
      Finish(exit);
    });
  }
  {
    struct Options {
      std::uint32_t thread = 0;
      std::uint32_t process = 0;
      std::string state;  // on | off
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("throttle", "execution-speed power throttling of a process or thread");
    // STATE is required and last, so it takes the last word when PID is left out.
    cmd->positionals_at_end();
    auto* pid = cmd->add_option("PID", o->process, "process ID (leave out with --thread)")->check(SystemId());
    cmd->add_option("STATE", o->state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    auto* tid =
        cmd->add_option("--thread", o->thread, "thread ID instead of a process")->check(SystemId())->excludes(pid);
    cmd->callback([o, pid, tid, &ctx] {
      const bool isThread = tid->count() > 0;
      Require(isThread || pid->count() > 0, "give a process ID, or --thread TID");
      const std::string& onOff = o->state;
      const std::uint32_t id = isThread ? o->thread : o->process;
      const std::uint32_t control = 1, state = onOff == "on" ? 1 : 0;  // execution speed
      const ExportTable dll =
          ctx.exports(L"cpuplace.dll", {"OstrelSetThreadPowerThrottling", "OstrelSetProcessPowerThrottling"});
      const char* name = isThread ? "OstrelSetThreadPowerThrottling" : "OstrelSetProcessPowerThrottling";
      const std::uint32_t code = dll.Get<decltype(OstrelSetThreadPowerThrottling)>(name)(id, control, state);
      const int exit = PrintStatus(
          std::string(name) + "(" + std::to_string(id) + ", control 0x1, state 0x" + std::to_string(state) + ")", code);
      if (code == 0) {
        std::printf("%s %u: execution-speed throttling %s\n", isThread ? "thread" : "process", id, onOff.c_str());
      }
      Finish(exit);
    });
  }
  {
    CLI::App* cmd = app.add_subcommand("powerplan", "activate the high-performance power scheme");
    cmd->callback([&ctx] {
      const ExportTable dll = ctx.exports(L"cpuplace.dll", {"OstrelSetHighPerformancePowerPlan"});
      const std::uint32_t code =
          dll.Get<decltype(OstrelSetHighPerformancePowerPlan)>("OstrelSetHighPerformancePowerPlan")();
      const int exit = PrintStatus("OstrelSetHighPerformancePowerPlan()", code);
      if (code == 0) std::printf("active power scheme: high performance {8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}\n");
      Finish(exit);
    });
  }
  {
    struct Options {
      std::uint32_t process = 0;
      std::string mask;
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("conflicts", "CPU sets and affinity conflicts of one process");
    cmd->add_option("pid", o->process, "process ID")->required()->check(SystemId());
    cmd->add_option("mask", o->mask, "affinity mask of group-0 processors to list (0: all)")->required();
    cmd->callback([o, &ctx] {
      const ExportTable dll =
          ctx.exports(L"cpuplace.dll", {"OstrelQueryCpuSetConflictsByMask", "OstrelFreeCpuSetConflictInfoArray",
                                        "OstrelCheckAffinityConflicts", "OstrelFreeAffinityConflictReport"});
      const std::uint64_t mask = OneMaskWord(o->mask);
      const std::string args = "(" + std::to_string(o->process);
      CpuSetConflictInfoArray* sets =
          dll.Get<decltype(OstrelQueryCpuSetConflictsByMask)>("OstrelQueryCpuSetConflictsByMask")(o->process, mask);
      int exit = PrintStatus("OstrelQueryCpuSetConflictsByMask" + args + ", " + Hex(mask) + ")",
                             sets == nullptr ? GetLastError() : 0);
      if (sets != nullptr) {
        std::printf("id          lp   llc  numa  flags\n");
        for (std::uint32_t k = 0; k < sets->Count; ++k) {
          const CpuSetConflictInfo& e = sets->Items[k];
          std::string flags;
          if (e.Parked) flags += "parked ";
          if (e.AllocatedElsewhere) flags += "allocated-elsewhere ";
          if (e.AllocatedToTargetProcess) flags += "allocated-to-target ";
          if (!flags.empty()) flags.pop_back();
          std::printf("0x%08x  %3u  %3u  %4u  %s\n", e.Id, unsigned{e.LogicalProcessorIndex},
                      unsigned{e.LastLevelCacheIndex}, unsigned{e.NumaNodeIndex}, flags.empty() ? "-" : flags.c_str());
        }
        dll.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray")(sets);
      }
      AffinityConflictReport* r =
          dll.Get<decltype(OstrelCheckAffinityConflicts)>("OstrelCheckAffinityConflicts")(o->process);
      exit |= PrintStatus("OstrelCheckAffinityConflicts" + args + ")", r == nullptr ? GetLastError() : 0);
      if (r != nullptr) {
        std::printf("system CPU sets %s, process affinity %s, default CPU sets %s%s\n",
                    Hex(r->SystemCpuSetMask).c_str(), Hex(r->ProcessAffinityMask).c_str(),
                    Hex(r->DefaultCpuSetMask).c_str(), r->DefaultOutsideAffinity ? " (outside the affinity)" : "");
        std::printf(
            "threads %u: affinity outside the process %u, selected outside the affinity %u, "
            "selected outside the defaults %u\n",
            r->ThreadCount, r->ThreadsAffinityOutsideProcess, r->ThreadsSelectedOutsideAffinity,
            r->ThreadsSelectedOutsideDefault);
        dll.Get<decltype(OstrelFreeAffinityConflictReport)>("OstrelFreeAffinityConflictReport")(r);
      }
      Finish(exit);
    });
  }
  {
    auto pid = std::make_shared<std::uint32_t>(0);
    CLI::App* cmd = app.add_subcommand("reset", "full affinity and no CPU-set choices for a process and its threads");
    cmd->add_option("pid", *pid, "process ID")->required()->check(SystemId());
    cmd->callback([pid, &ctx] {
      const ExportTable dll =
          ctx.exports(L"cpuplace.dll", {"OstrelResetAllAffinityMasks", "OstrelFreeResetAllMasksResult"});
      ResetAllMasksResult* r = dll.Get<decltype(OstrelResetAllAffinityMasks)>("OstrelResetAllAffinityMasks")(*pid);
      const std::string call = "OstrelResetAllAffinityMasks(" + std::to_string(*pid) + ")";
      if (r == nullptr) Finish(PrintStatus(call, GetLastError()));
      const int exit = PrintStatus(call, r->LastError);
      std::printf(
          "process %u: affinity set to the system mask, default CPU sets cleared; "
          "%s reset, %s\n",
          *pid, Counted(r->ThreadCount, "thread", "threads").c_str(),
          Counted(r->FailureCount, "failed operation", "failed operations").c_str());
      dll.Get<decltype(OstrelFreeResetAllMasksResult)>("OstrelFreeResetAllMasksResult")(r);
      Finish(exit);
    });
  }
  {
    struct Options {
      std::uint32_t process = 0;
      std::string mask;
    };
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("bind", "one CPU-set selection for every thread of a process");
    cmd->add_option("pid", o->process, "process ID")->required()->check(SystemId());
    cmd->add_option("mask", o->mask, "CPU-set index mask, one word (0: clear the selections)")->required();
    cmd->callback([o, &ctx] {
      const ExportTable dll = ctx.exports(L"cpuplace.dll", {"OstrelBindAllThreadsToCpuSet"});
      const std::uint64_t mask = OneMaskWord(o->mask);
      const std::uint32_t code =
          dll.Get<decltype(OstrelBindAllThreadsToCpuSet)>("OstrelBindAllThreadsToCpuSet")(o->process, mask);
      const int exit =
          PrintStatus("OstrelBindAllThreadsToCpuSet(" + std::to_string(o->process) + ", " + Hex(mask) + ")", code);
      if (code == 0) {
        if (mask == 0) {
          std::printf("process %u: every thread's CPU-set selection cleared\n", o->process);
        } else {
          std::printf("process %u: every thread selects CPU sets %s\n", o->process, Hex(mask).c_str());
        }
      }
      Finish(exit);
    });
  }
}

}  // namespace probe
