// probe report's stages over memprobe's bandwidth exports: streaming
// bandwidth and bank thrash.
#include <cstdio>
#include <vector>

#include "memprobe.h"
#include "report_run.h"
#include "run_plan.h"

namespace probe {

namespace {

using report::Better;
using report::Figure;
using report::Section;

// Bytes each bandwidth phase moves at least, over its passes.
std::uint64_t PhaseBytes(const ReportSettings& s) { return (s.quick ? 1ull : 4ull) << 30; }

std::int32_t BandwidthPasses(const StageContext& ctx) {
  const std::uint64_t bytes = report::DramMiB(LastLevelBytes(ctx.report.machine)) << 20;
  return static_cast<std::int32_t>((PhaseBytes(ctx.settings) + bytes - 1) / bytes);
}

}  // namespace

Stage BandwidthStage() {
  return {
      "bandwidth",
      {"MeasureMemoryBandwidthEx"},
      [](const StageContext& ctx) {
        // Six phases of PhaseBytes at about 8 GiB/s, and filling two buffers per call.
        const double mib = static_cast<double>(report::DramMiB(LastLevelBytes(ctx.report.machine)));
        return ctx.settings.repetitions * 2 *
               (6.0 * static_cast<double>(PhaseBytes(ctx.settings)) / 8e9 / 2 + mib * 4e-3);
      },
      [](StageContext& ctx) {
        const auto measure = ctx.exports.Guarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx");
        const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
        const std::int32_t passes = BandwidthPasses(ctx);
        char note[256];
        std::snprintf(
            note, sizeof note,
            "MeasureMemoryBandwidthEx over two %llu MiB buffers on logical processor %d, %d passes a "
            "phase, at least %d repetitions; GiB/s = 2^30 bytes per second, copy counts bytes read and written; NT: "
            "non-temporal stores; flushed: the buffer flushed from the caches before each pass",
            static_cast<unsigned long long>(mib), ctx.settings.cpu, passes, ctx.settings.repetitions);
        Section s{
            "bandwidth", "Streaming bandwidth, one thread", note, report::Chart::kBars, "", "GiB/s", {}, {}, {}, "",
            {}};
        const char* const names[] = {"read", "write", "copy", "flushed read", "NT write", "NT copy"};
        const char* const ids[] = {"read", "write", "copy", "readFlushed", "writeNonTemporal", "copyNonTemporal"};
        for (int k = 0; k < 6; ++k)
          s.figures.push_back({std::string("bandwidth/") + ids[k], names[k], "GiB/s", Better::kHigher, 0, {}});
        for (report::Figure& f : s.figures) f.defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}});
        std::vector<report::Figure*> all;
        for (report::Figure& f : s.figures) all.push_back(&f);
        Repeat(ctx, all, [&] {
          for (int variant = 0; variant < 2; ++variant) {
            double read = 0, write = 0, copy = 0;
            measure(mib, passes, ctx.settings.cpu, variant == 1, variant == 1, &read, &write, &copy);
            s.figures[static_cast<std::size_t>(3 * variant)].repetitions.push_back(read);
            s.figures[static_cast<std::size_t>(3 * variant + 1)].repetitions.push_back(write);
            s.figures[static_cast<std::size_t>(3 * variant + 2)].repetitions.push_back(copy);
          }
        });
        ctx.report.sections.push_back(s);
      }};
}

Stage BankThrashStage() {
  return {"bankthrash",
          {"MeasureBankThrash"},
          [](const StageContext& ctx) {
            const double nodes = static_cast<double>(report::DramMiB(LastLevelBytes(ctx.report.machine))) * 16384;
            // Building, one untimed lap, the flush, then at most 2^26 timed accesses.
            return ctx.settings.repetitions * (nodes * 400e-9 + std::min(nodes, 67108864.0) * 150e-9);
          },
          [](StageContext& ctx) {
            const auto measure = ctx.exports.Guarded<decltype(MeasureBankThrash)>("MeasureBankThrash");
            const std::uint64_t mib = report::DramMiB(LastLevelBytes(ctx.report.machine));
            char note[256];
            std::snprintf(note, sizeof note,
                          "MeasureBankThrash: one lap of a closed random chain over %llu MiB flushed from the caches, "
                          "logical processor %d, seed 1, at least %d repetitions",
                          static_cast<unsigned long long>(mib), ctx.settings.cpu, ctx.settings.repetitions);
            Section s{
                "bankthrash", "Bank thrash: cold random lines", note, report::Chart::kNone, "", "", {}, {}, {}, "", {}};
            Figure ns{"bankthrash/nsPerAccess", "time per access", "ns", Better::kLower, 0, {}};
            Figure rate{"bankthrash/lineGiBps", "line rate", "GiB/s", Better::kHigher, 0, {}};
            ns.defines = rate.defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", "1"}});
            Repeat(ctx, {&ns, &rate}, [&] {
              double gib = 0, perAccess = 0;
              measure(mib, 1, ctx.settings.cpu, 1, &gib, &perAccess);
              ns.repetitions.push_back(perAccess);
              rate.repetitions.push_back(gib);
            });
            s.figures = {ns, rate};
            ctx.report.sections.push_back(s);
          }};
}

}  // namespace probe
