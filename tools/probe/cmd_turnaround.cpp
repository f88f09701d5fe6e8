#include <cstdint>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "library.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct TurnaroundOptions {
  std::uint64_t mib = 256;
  std::vector<int> modes{0, 1, 2};
  int passes = 4;
  int cpu = 0;
};

void RunTurnaround(const TurnaroundOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
  std::vector<report::TurnaroundRow> rows;
  for (const int mode : o.modes) rows.push_back({mode, measure(o.mib, mode, o.passes, o.cpu)});
  std::printf("read/write turnaround, %llu MiB each way, %d passes, cpu %d\n", static_cast<unsigned long long>(o.mib),
              o.passes, o.cpu);
  std::fputs(report::FormatTurnaround(rows).c_str(), stdout);
}

}  // namespace

void AddTurnaroundCommand(CLI::App& app) {
  auto options = std::make_shared<TurnaroundOptions>();
  CLI::App* cmd = app.add_subcommand("turnaround", "reads interleaved with streaming writes (MeasureRwTurnaround)");
  cmd->add_option("--mib", options->mib, "size of each buffer in MiB");
  cmd->add_option("--modes", options->modes, "0 = 1:1, 1 = 2:1, 2 = 4:1 reads to writes")->delimiter(',');
  cmd->add_option("--passes", options->passes, "passes over the buffers");
  AddCpuOption(cmd, options->cpu);
  cmd->callback([options] { RunTurnaround(*options); });
}

}  // namespace probe
