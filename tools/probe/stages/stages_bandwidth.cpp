// probe report's stages over memprobe's bandwidth exports: streaming
// bandwidth and bank thrash.
#include <algorithm>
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

// Bytes each bandwidth phase moves at least per round, over its passes.
std::uint64_t PhaseBytes(const ReportSettings& s) { return (s.quick ? 128ull : 1024ull) << 20; }

// Passes over one buffer that move at least PhaseBytes: the division rounds up, so a full run's
// 1024 MiB phase over 384 MiB buffers takes 3 passes and moves 1152 MiB. A buffer larger than the
// phase still gets one pass. The DRAM size must not be zero, since it is the divisor.
std::int32_t BandwidthPasses(const StageContext& ctx) {
  const std::uint64_t bytes = DramMiBOf(ctx) << 20;
  return static_cast<std::int32_t>((PhaseBytes(ctx.settings) + bytes - 1) / bytes);
}

}  // namespace

// Each round makes one call per variant and gets three rates from it: the plain variant first,
// then, outside --quick, the one with flushed reads and non-temporal stores. Setup lays the
// figures out in that same order, three to a variant, because the round finds them by position
// alone.
Stage BandwidthStage() {
  return {
      .name = "bandwidth",
      .needs = {"MeasureMemoryBandwidthEx"},
      .estimate =
          [](const StageContext& ctx) {
            // A call or two of three phases of PhaseBytes at about 10 GiB/s, each allocating and filling two
            // buffers.
            const double mib = static_cast<double>(DramMiBOf(ctx));
            // With 256 MiB buffers a full round comes to 2 * (0.32 + 0.64), about 1.9 s. The
            // number of calls here has to follow `variants` in the setup.
            return (ctx.settings.quick ? 1 : 2) *
                   (3.0 * static_cast<double>(PhaseBytes(ctx.settings)) / 10e9 + mib * 2.5e-3);
          },
      .setup =
          [](StageContext& ctx) {
            const std::uint64_t mib = DramMiBOf(ctx);
            // Worked out once here and captured by the round, so the note's pass count is the one
            // every round uses.
            const std::int32_t passes = BandwidthPasses(ctx);
            char note[320];
            // snprintf cuts a text that outgrows the buffer, so lengthen `note` along with the
            // wording.
            std::snprintf(note, sizeof note,
                          "MeasureMemoryBandwidthEx over two %llu MiB buffers on logical processor %d, %d passes a "
                          "phase per round; GiB/s = 2^30 bytes per second, copy counts bytes read and written; NT: "
                          "non-temporal stores; flushed: the buffer flushed from the caches before each pass",
                          static_cast<unsigned long long>(mib), ctx.settings.cpu, passes);
            Section s{.id = "bandwidth",
                      .title = "Streaming bandwidth, one thread",
                      .note = note,
                      .chart = report::Chart::kBars,
                      .yLabel = "GiB/s"};
            // `names` and `ids` run in parallel, and their order is a contract with the round:
            // entry 3 * variant is the read, + 1 the write, + 2 the copy. Moving an entry in one
            // array alone would put a rate under the wrong label or id.
            const char* const names[] = {"read", "write", "copy", "flushed read", "NT write", "NT copy"};
            const char* const ids[] = {"read", "write", "copy", "readFlushed", "writeNonTemporal", "copyNonTemporal"};
            StageRounds r;
            // --quick takes the plain call only, without the flushed and non-temporal one.
            const int variants = ctx.settings.quick ? 1 : 2;
            // With --quick this stops after the first three entries, so the flushed and
            // non-temporal figures do not exist and the round must not index them.
            for (int k = 0; k < 3 * variants; ++k) {
              s.figures.push_back({.id = std::string("bandwidth/") + ids[k],
                                   .label = names[k],
                                   .unit = "GiB/s",
                                   .better = Better::kHigher,
                                   .defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}})});
              // Every figure made here can ask for extra rounds while its spread is too wide.
              r.settle.push_back(s.figures.back().id);
            }
            // The section is copied into `r`, so this has to come after the loop that fills its
            // figures; later changes to `s` would be lost.
            r.sections = {s};
            // Everything is captured by value because the round runs after this setup has returned
            // and its locals are gone. The figures are reached through `self`, the StageRounds the
            // run passes in, and not through `r` or `s`.
            r.round = [measure = ctx.exports.Guarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx"),
                       mib, passes, variants, cpu = ctx.settings.cpu](StageRounds& self) {
              std::vector<Figure>& figures = self.sections[0].figures;
              for (int variant = 0; variant < variants; ++variant) {
                double read = 0, write = 0, copy = 0;
                // Both flags go on together in variant 1, so that one call yields the flushed
                // read, the non-temporal write and the non-temporal copy.
                measure(mib, passes, cpu, variant == 1, variant == 1, &read, &write, &copy);
                // The base index 3 * variant puts the plain call's results in figures 0 to 2 and
                // the second call's in 3 to 5, one repetition each per round.
                figures[static_cast<std::size_t>(3 * variant)].repetitions.push_back(read);
                figures[static_cast<std::size_t>(3 * variant + 1)].repetitions.push_back(write);
                figures[static_cast<std::size_t>(3 * variant + 2)].repetitions.push_back(copy);
              }
            };
            return r;
          }};
}

// One call a round gives both figures, the time per access and the line rate, so they describe the
// same lap and hold equally many repetitions.
Stage BankThrashStage() {
  return {.name = "bankthrash",
          .needs = {"MeasureBankThrash"},
          .estimate =
              [](const StageContext& ctx) {
                // 16384 nodes per MiB is one node for each 64 bytes. For 256 MiB that makes
                // 4,194,304 nodes, and the estimate is 1.26 s of preparation plus 0.63 s of timed
                // accesses. The cap of 2^26 accesses starts to matter above 4096 MiB.
                const double nodes = static_cast<double>(DramMiBOf(ctx)) * 16384;
                // Building, one untimed lap, the flush, then at most 2^26 timed accesses.
                return nodes * 300e-9 + std::min(nodes, 67108864.0) * 150e-9;
              },
          .setup =
              [](StageContext& ctx) {
                const std::uint64_t mib = DramMiBOf(ctx);
                char note[256];
                std::snprintf(
                    note, sizeof note,
                    "MeasureBankThrash: one lap of a closed random chain over %llu MiB flushed from the caches, "
                    "logical processor %d, seed 1, one lap per round",
                    static_cast<unsigned long long>(mib), ctx.settings.cpu);
                // The seed belongs to the definition because it fixes the chain that is walked.
                // Change it together with the note and the call in the round.
                const report::Definition defines = OnCpu(ctx, {{"sizeMiB", std::to_string(mib)}, {"seed", "1"}});
                Section s{.id = "bankthrash", .title = "Bank thrash: cold random lines", .note = note};
                s.figures = {{.id = "bankthrash/nsPerAccess",
                              .label = "time per access",
                              .unit = "ns",
                              .better = Better::kLower,
                              .defines = defines},
                             {.id = "bankthrash/lineGiBps",
                              .label = "line rate",
                              .unit = "GiB/s",
                              .better = Better::kHigher,
                              .defines = defines}};
                // As in BandwidthStage, the section is copied with its figures already in place,
                // and the round keeps only values that outlive the setup.
                return StageRounds{
                    .sections = {s},
                    .settle = {"bankthrash/nsPerAccess", "bankthrash/lineGiBps"},
                    .round = [measure = ctx.exports.Guarded<decltype(MeasureBankThrash)>("MeasureBankThrash"), mib,
                              cpu = ctx.settings.cpu](StageRounds& self) {
                      double gib = 0, perAccess = 0;
                      // The call writes the rate before the time per access, while the section
                      // lists the time first; hence the crossed order of the two pushes below.
                      measure(mib, 1, cpu, 1, &gib, &perAccess);
                      self.sections[0].figures[0].repetitions.push_back(perAccess);
                      self.sections[0].figures[1].repetitions.push_back(gib);
                    }};
              }};
}

}  // namespace probe
