// memprobe's exports with bad inputs. Every call goes through the guard, as
// memprobe raises its exceptions in the MSVC host's ABI.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "memprobe.h"
#include "rows.h"

namespace sweep {
namespace {

// Multiplying this by the 2^20 bytes of a MiB gives exactly 2^64, which wraps to 0 in 64-bit
// arithmetic. The rows that use it expect a bad allocation, so a wrapped size of 0 bytes must not
// pass for a valid small buffer.
constexpr std::uint64_t kOverflowingMiB = std::uint64_t{1} << 44;  // 2^44 MiB = 2^64 bytes
// Every double result starts with this marker, so a value the export never wrote can be told from
// a real 0. It must stay a number that no measurement can return, hence the negative sign.
constexpr double kUntouched = -12345.0;

// Exact comparison is right here: the marker is a whole number that a double holds exactly, and it
// is only copied, never calculated with. Other values go through Number, which by the expected
// texts gives words such as "positive", so a row does not depend on the speed of the machine.
std::string Written(double value) { return value == kUntouched ? "untouched" : Number(value); }

// RunPingPongLatency with the matrix (0-5) or count (6) pointer at `nullAt`
// null (-1: none); the six matrices start as a marker, so "set to null" shows.
std::string PingPong(const Dlls& dlls, std::int32_t warmup, std::int32_t samples, int nullAt) {
  // Only the address of the marker matters. No matrix from the export can share it, so a pointer
  // still equal to &marker was not assigned.
  static double marker;
  double* m[6];
  double** out[6];
  for (int i = 0; i < 6; ++i) {
    m[i] = &marker;
    // With nullAt -1 or 6 no index matches, and all six matrix pointers are passed.
    out[i] = i == nullAt ? nullptr : &m[i];
  }
  // Starts at -1, so that "cores 0" in the text proves that the export wrote the 0 itself.
  std::int32_t cores = -1;
  // The type comes from the header and the export from its name as a string. Only the matching
  // spelling ties the two together, so change both at once.
  const auto run = dlls.memprobe.GetGuarded<decltype(RunPingPongLatency)>("RunPingPongLatency");
  const std::int32_t result =
      run(warmup, samples, out[0], out[1], out[2], out[3], out[4], out[5], nullAt == 6 ? nullptr : &cores);
  std::string text = "returns " + std::to_string(result);
  int null = 0, untouched = 0, zero = 0, measured = 0, allocated = 0;
  for (int i = 0; i < 6; ++i) {
    // The export never saw this slot, which still holds the marker and would be counted as
    // untouched. Leaving it out is why a row with one null matrix pointer expects "5 null" and not
    // 6.
    if (i == nullAt) continue;
    // The order of these tests matters: null and the marker must be ruled out before the branch
    // that reads the matrix, because the marker is a single double and not an array of cores x
    // cores values.
    if (m[i] == nullptr) {
      ++null;
    } else if (m[i] == &marker) {
      ++untouched;
    } else if (nullAt == 6) {
      ++allocated;  // without the core count the size is unknown
    } else {
      bool allZero = true;
      // A matrix holds cores x cores values, so 8 cores mean 64 reads. The && stops reading after
      // the first value that is not 0, and a single such value makes the whole matrix count as
      // measured.
      for (std::int32_t k = 0; k < cores * cores; ++k) allZero = allZero && m[i][k] == 0.0;
      ++(allZero ? zero : measured);
    }
  }
  // Only groups that occurred are named, so the text stays short: six zero-filled matrices give
  // "returns 1, 6 zero, cores > 0", with no mention of the empty groups.
  if (null) text += ", " + std::to_string(null) + " null";
  if (untouched) text += ", " + std::to_string(untouched) + " untouched";
  if (zero) text += ", " + std::to_string(zero) + " zero";
  if (measured) text += ", " + std::to_string(measured) + " measured";
  if (allocated) text += ", " + std::to_string(allocated) + " allocated";
  // The number of cores differs between machines, so a positive count is reduced to "cores > 0",
  // while 0 or a leftover -1 is shown as it is. Without the pointer the variable would still be -1
  // and say nothing, so it is left out.
  if (nullAt != 6) text += cores > 0 ? ", cores > 0" : ", cores " + std::to_string(cores);
  // The marker is not memory that memprobe allocated, so it must not reach the free call. Null
  // takes its place, which the "all six null" row shows the export accepts.
  for (double*& p : m)
    if (p == &marker) p = nullptr;
  // The matrices go back to the library that allocated them, because its heap need not be the one
  // this program uses. This has to come after the counting above, which still reads them.
  dlls.memprobe.GetGuarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency")(m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

// MeasureCrossCcdPingPong with the result pointer at `nullAt` (0-2) null.
std::string CrossCcd(const Dlls& dlls, std::int32_t roundTrips, std::int32_t cpu, std::int32_t responder,
                     std::int32_t samples, int nullAt = -1) {
  // The slots are the median, p95 and p99, in the order in which the rows number them through
  // nullAt.
  double r[3] = {kUntouched, kUntouched, kUntouched};
  const auto measure = dlls.memprobe.GetGuarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
  measure(roundTrips, cpu, responder, samples, nullAt == 0 ? nullptr : &r[0], nullAt == 1 ? nullptr : &r[1],
          nullAt == 2 ? nullptr : &r[2]);
  std::string text;
  for (int i = 0; i < 3; ++i) {
    // The slot without a pointer could only show the marker, so it is skipped: one null pointer
    // leaves two entries, as in "untouched, untouched".
    if (i == nullAt) continue;
    if (!text.empty()) text += ", ";
    text += Written(r[i]);
  }
  return text;
}

std::string CacheInfo(const Dlls& dlls, bool l1, bool l2, bool l3) {
  // -7 is the integer counterpart of kUntouched: no cache size is negative, so a -7 that remains
  // was not written.
  std::int32_t v[3] = {-7, -7, -7};
  dlls.memprobe.GetGuarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo")(
      l1 ? &v[0] : nullptr, l2 ? &v[1] : nullptr, l3 ? &v[2] : nullptr);
  std::string text;
  // Unlike the helpers with nullAt, this one also lists the slots whose pointer was null, as their
  // -7 cannot change. That is why each row here expects three entries, even with all pointers
  // null.
  for (std::int32_t x : v) {
    if (!text.empty()) text += ", ";
    text += x == -7 ? "untouched" : x > 0 ? "positive" : "0";
  }
  return text;
}

// Puts a name before each value, for exports with so many results that position alone would be
// hard to read. With min written as 12.5 and max left alone, the text is "min positive, max
// untouched".
std::string Outputs(std::initializer_list<std::pair<const char*, double>> values) {
  std::string text;
  for (const auto& [name, value] : values) {
    if (!text.empty()) text += ", ";
    text += std::string(name) + " " + Written(value);
  }
  return text;
}

// MeasureLatencyDistribution on 1 MiB with `bins` bins; the histogram given or null.
std::string Distribution(const Dlls& dlls, std::uint64_t mib, std::int32_t samples, std::int32_t bins, bool histogram) {
  // Room for 16 bins, whatever `bins` says, so a row must not ask for more than 16. With 0 bins
  // the vector still has its 16 markers, which lets the row show that nothing was written.
  std::vector<std::int32_t> h(16, -7);
  double mn = kUntouched, mx = kUntouched, mean = kUntouched;
  std::int32_t above = -7;
  // The other outputs are passed even when the histogram is null, so that the row can show that
  // they stay untouched too.
  dlls.memprobe.GetGuarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution")(
      mib, 10, samples, 0, 1, 0.0, 1000.0, bins, histogram ? h.data() : nullptr, &mn, &mx, &mean, &above, 1e9);
  std::string text;
  if (!histogram) {
    text = "histogram absent";
  } else if (std::all_of(h.begin(), h.end(), [](std::int32_t b) { return b == -7; })) {
    text = "histogram untouched";
  } else {
    // How the samples spread over the bins depends on the machine, but their total does not: 100
    // samples must add up to 100. A bin left unwritten would add its -7 and spoil the total, so
    // the sum also checks that all 16 bins were set.
    long long sum = 0;
    for (std::int32_t b : h) sum += b;
    text = "bins add up to " + std::to_string(sum);
  }
  return text + ", " + Outputs({{"min", mn}, {"max", mx}, {"mean", mean}}) + ", above " +
         (above == -7 ? std::string("untouched") : std::to_string(above));
}

std::string Histogram(const Dlls& dlls, std::uint64_t mib, std::int32_t samples, bool outputs) {
  // Room for 64 samples, while the rows ask for 50 at most. A row with more than 64 needs a larger
  // vector first.
  std::vector<double> kept(64, kUntouched);
  double mn = kUntouched, mx = kUntouched, sd = kUntouched, median = kUntouched, p95 = kUntouched, p99 = kUntouched;
  std::int32_t above = -7;
  const auto run = dlls.memprobe.GetGuarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
  // With every output pointer null there is nothing to look at afterwards, so coming back from the
  // call is itself the result.
  if (!outputs) {
    run(mib, 10, samples, 0, 1, 1e9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return "returns";
  }
  run(mib, 10, samples, 0, 1, 1e9, kept.data(), &mn, &mx, &sd, &above, &median, &p95, &p99);
  // A single changed element is enough for "samples written"; the text does not claim that all 64
  // places were filled.
  const bool keptUntouched = std::all_of(kept.begin(), kept.end(), [](double v) { return v == kUntouched; });
  return std::string(keptUntouched ? "samples untouched" : "samples written") + ", " +
         Outputs({{"min", mn}, {"max", mx}, {"deviation", sd}}) + ", above " +
         (above == -7 ? std::string("untouched") : std::to_string(above)) + ", " +
         Outputs({{"median", median}, {"p95", p95}, {"p99", p99}});
}

// MeasureMemoryBandwidthEx; nullAt 0-2 makes the read, write or copy pointer null.
std::string Bandwidth(const Dlls& dlls, std::uint64_t mib, std::int32_t iterations, int nullAt) {
  // Read, write and copy, in that order. The NullOne table below names the pointers in the same
  // order, so the two must be changed together.
  double r[3] = {kUntouched, kUntouched, kUntouched};
  dlls.memprobe.GetGuarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx")(
      mib, iterations, 0, false, false, nullAt == 0 ? nullptr : &r[0], nullAt == 1 ? nullptr : &r[1],
      nullAt == 2 ? nullptr : &r[2]);
  std::string text;
  for (int i = 0; i < 3; ++i) {
    if (i == nullAt) continue;
    if (!text.empty()) text += ", ";
    text += Written(r[i]);
  }
  return text;
}

std::string BankThrash(const Dlls& dlls, std::uint64_t mib, std::int32_t passes, int nullAt) {
  // Slot 0 is the line result and slot 1 the ns-per-access result, as the NullOne table below
  // names them.
  double r[2] = {kUntouched, kUntouched};
  dlls.memprobe.GetGuarded<decltype(MeasureBankThrash)>("MeasureBankThrash")(
      mib, passes, 0, 1, nullAt == 0 ? nullptr : &r[0], nullAt == 1 ? nullptr : &r[1]);
  std::string text;
  for (int i = 0; i < 2; ++i) {
    if (i == nullAt) continue;
    if (!text.empty()) text += ", ";
    text += Written(r[i]);
  }
  return text;
}

// Every result pointer of a workload probe points at kUntouched first, or is
// null (nullAt); returns the results in order, the null one left out.
template <std::size_t N, typename Call>
std::string Results(int nullAt, Call&& call) {
  // N has to match the indexes the callback uses: with Results<3> it may use p[0] to p[2]. The
  // pointers lead into this frame, so the callback must be finished with them when it returns.
  double r[N];
  double* p[N];
  for (std::size_t i = 0; i < N; ++i) {
    r[i] = kUntouched;
    // The index is cast to int so that it compares with nullAt as a signed number; -1 then matches
    // no slot and every pointer is given.
    p[i] = static_cast<int>(i) == nullAt ? nullptr : &r[i];
  }
  // There is no handler here: an exception leaves before any text is built, so a row that expects
  // "exception: vector too long" gets that text from whoever runs the row.
  call(p);
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<int>(i) == nullAt) continue;
    if (!text.empty()) text += ", ";
    text += Written(r[i]);
  }
  return text;
}

std::string Scattered(const Dlls& dlls, std::uint64_t mib, std::int32_t hops, std::int32_t samples) {
  double m[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // These two are counts and are printed as exact numbers below, since the rows that reach them
  // expect either the marker or 0.
  std::int32_t slow[2] = {-7, -7};
  dlls.memprobe.GetGuarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern")(
      mib, hops, samples, 0, 0, 1, 1e9, &m[0], &m[1], &m[2], &m[3], &slow[0], &slow[1]);
  std::string text;
  for (double v : m) text += (text.empty() ? "" : ", ") + Written(v);
  // The four values above have already filled the text, so the comma needs no test for an empty
  // string here.
  for (std::int32_t v : slow) text += ", " + (v == -7 ? std::string("untouched") : std::to_string(v));
  return text;
}

}  // namespace

// Builds the table without measuring anything: each row holds the export, a description of the
// input, a callable that makes the call and returns its outcome as text, and the text expected.
// Some rows add a count for costly calls. The exports are called only when a row's callable runs,
// so an exception belongs to that row and does not stop the table from being built.
std::vector<Row> MemprobeRows(const Dlls& dlls) {
  const auto latency = dlls.memprobe.GetGuarded<decltype(MeasureLatency)>("MeasureLatency");
  const auto frequency = dlls.memprobe.GetGuarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency");
  const auto freeMatrices = dlls.memprobe.GetGuarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency");
  // The third result pointer may be null: the rows with one worker pass Results<3> a nullAt of 2
  // and still expect two positive values.
  const auto stutter = dlls.memprobe.GetGuarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
  const auto refresh = dlls.memprobe.GetGuarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
  const auto turnaround = dlls.memprobe.GetGuarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
  const auto gameBandwidth = dlls.memprobe.GetGuarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
  const auto mlp = dlls.memprobe.GetGuarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
  // Its row prints with std::to_string and not Number, because an exact value is expected: six
  // decimals give "5.000000", where Number would only tell that it is positive.
  const auto threshold = dlls.memprobe.GetGuarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
  // The rows capture with [=], which would copy the whole Dlls object if they named the reference.
  // The pointer keeps the copies small, but the caller must keep dlls alive until the last row has
  // run.
  const Dlls* d = &dlls;
  // A ping-pong matrix starts two threads per pair of cores: about a second a call here.
  constexpr int kMatrix = 12;
  // A stutter call with a worker: 64 MiB of arrays, two warm-ups and the
  // 100 ms settle, about 0.3 s.
  constexpr int kStutterCalls = 4;
  // Not const, because the loop at the end appends the null-pointer rows. In the expected texts
  // "0" means the export wrote a zero and "untouched" that it left the variable alone; these are
  // different behaviours, so do not swap one for the other.
  std::vector<Row> rows = {
      {"TestGetTscFrequency", "(no arguments)", [=] { return Number(frequency()); }, "positive"},

      {"MeasureLatency", "bufferMiB 0", [=] { return Number(latency(0, 1, -1, 1)); }, "0"},
      {"MeasureLatency", "iterations 0", [=] { return Number(latency(1, 0, -1, 1)); }, "0"},
      {"MeasureLatency", "iterations -1", [=] { return Number(latency(1, -1, -1, 1)); }, "0"},
      {"MeasureLatency", "iterations INT_MIN", [=] { return Number(latency(1, INT_MIN, -1, 1)); }, "0"},
      {"MeasureLatency", "bufferMiB 2^44 (2^64 bytes)", [=] { return Number(latency(kOverflowingMiB, 1, -1, 1)); },
       "exception: bad allocation"},
      {"MeasureLatency", "bufferMiB UINT64_MAX", [=] { return Number(latency(UINT64_MAX, 1, -1, 1)); },
       "exception: bad allocation"},
      {"MeasureLatency", "bufferMiB 2^40 (more than any machine)",
       [=] { return Number(latency(1ull << 40, 1, -1, 1)); }, "exception: bad allocation"},
      {"MeasureLatency", "cpu -1 (not pinned)", [=] { return Number(latency(1, 1, -1, 1)); }, "positive"},
      {"MeasureLatency", "cpu INT_MIN", [=] { return Number(latency(1, 1, INT_MIN, 1)); }, "positive"},
      {"MeasureLatency", "cpu 63", [=] { return Number(latency(1, 1, 63, 1)); }, "positive"},
      {"MeasureLatency", "cpu 64 (taken as 0)", [=] { return Number(latency(1, 1, 64, 1)); }, "positive"},
      {"MeasureLatency", "cpu 1000", [=] { return Number(latency(1, 1, 1000, 1)); }, "positive"},
      {"MeasureLatency", "seed 0 and INT_MIN",
       [=] { return Number(latency(1, 1, 0, 0)) + ", " + Number(latency(1, 1, 0, INT_MIN)); }, "positive, positive"},

      {"GetProcessorCacheInfo", "all three pointers", [=] { return CacheInfo(*d, true, true, true); },
       "positive, positive, positive"},
      {"GetProcessorCacheInfo", "null L1 pointer", [=] { return CacheInfo(*d, false, true, true); },
       "untouched, untouched, untouched"},
      {"GetProcessorCacheInfo", "null L2 pointer", [=] { return CacheInfo(*d, true, false, true); },
       "untouched, untouched, untouched"},
      {"GetProcessorCacheInfo", "null L3 pointer", [=] { return CacheInfo(*d, true, true, false); },
       "untouched, untouched, untouched"},
      {"GetProcessorCacheInfo", "all pointers null", [=] { return CacheInfo(*d, false, false, false); },
       "untouched, untouched, untouched"},

      {"RunPingPongLatency", "null mean matrix pointer", [=] { return PingPong(*d, 0, 1, 0); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "null median matrix pointer", [=] { return PingPong(*d, 0, 1, 1); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "null p95 matrix pointer", [=] { return PingPong(*d, 0, 1, 2); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "null p99 matrix pointer", [=] { return PingPong(*d, 0, 1, 3); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "null min matrix pointer", [=] { return PingPong(*d, 0, 1, 4); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "null max matrix pointer", [=] { return PingPong(*d, 0, 1, 5); },
       "returns 0, 5 null, cores 0"},
      {"RunPingPongLatency", "samples 0", [=] { return PingPong(*d, 0, 0, -1); }, "returns 1, 6 zero, cores > 0"},
      {"RunPingPongLatency", "samples -1", [=] { return PingPong(*d, 0, -1, -1); }, "returns 1, 6 zero, cores > 0"},
      {"RunPingPongLatency", "samples INT_MIN, warm-up INT_MAX", [=] { return PingPong(*d, INT_MAX, INT_MIN, -1); },
       "returns 1, 6 zero, cores > 0"},
      {"RunPingPongLatency", "samples 0, null core count (optional)", [=] { return PingPong(*d, 0, 0, 6); },
       "returns 1, 6 allocated"},
      {"RunPingPongLatency", "warm-up INT_MIN (taken as 0)", [=] { return PingPong(*d, INT_MIN, 1, -1); },
       "returns 1, 6 measured, cores > 0", kMatrix},

      {"FreeMatricesLatency", "all six null",
       [=] {
         // PingPong relies on this case: it passes null for each matrix that was not allocated.
         freeMatrices(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         return std::string("returns");
       },
       "returns"},

      {"MeasureCrossCcdPingPong", "samples 0", [=] { return CrossCcd(*d, 10, 0, 1, 0); }, "0, 0, 0"},
      {"MeasureCrossCcdPingPong", "samples INT_MIN", [=] { return CrossCcd(*d, 10, 0, 1, INT_MIN); }, "0, 0, 0"},
      {"MeasureCrossCcdPingPong", "round trips 0, -1 and INT_MIN (taken as 1)",
       [=] {
         // Three calls with two samples each share one row; the semicolons separate the calls and
         // the commas the three results within each, so the expected text covers nine values.
         return CrossCcd(*d, 0, 0, 1, 2) + "; " + CrossCcd(*d, -1, 0, 1, 2) + "; " + CrossCcd(*d, INT_MIN, 0, 1, 2);
       },
       "positive, positive, positive; positive, positive, positive; positive, positive, positive"},
      {"MeasureCrossCcdPingPong", "null median pointer (nothing written)", [=] { return CrossCcd(*d, 10, 0, 1, 2, 0); },
       "untouched, untouched"},
      {"MeasureCrossCcdPingPong", "null p95 pointer (nothing written)", [=] { return CrossCcd(*d, 10, 0, 1, 2, 1); },
       "untouched, untouched"},
      {"MeasureCrossCcdPingPong", "null p99 pointer (nothing written)", [=] { return CrossCcd(*d, 10, 0, 1, 2, 2); },
       "untouched, untouched"},
      {"MeasureCrossCcdPingPong", "cpu -1", [=] { return CrossCcd(*d, 10, -1, 1, 2); }, "positive, positive, positive"},
      {"MeasureCrossCcdPingPong", "responder -1", [=] { return CrossCcd(*d, 10, 0, -1, 2); },
       "positive, positive, positive"},
      {"MeasureCrossCcdPingPong", "cpu 63, responder 64", [=] { return CrossCcd(*d, 10, 63, 64, 2); },
       "positive, positive, positive"},
      {"MeasureCrossCcdPingPong", "cpu 1000, responder 1000", [=] { return CrossCcd(*d, 10, 1000, 1000, 2); },
       "positive, positive, positive"},
      // Distributions and bandwidth.
      {"MeasureLatencyDistribution", "binCount 0 (nothing written)", [=] { return Distribution(*d, 1, 100, 0, true); },
       "histogram untouched, min untouched, max untouched, mean untouched, above untouched"},
      {"MeasureLatencyDistribution", "null histogram (nothing written)",
       [=] { return Distribution(*d, 1, 100, 16, false); },
       "histogram absent, min untouched, max untouched, mean untouched, above untouched"},
      {"MeasureLatencyDistribution", "samples INT_MIN (nothing written)",
       [=] { return Distribution(*d, 1, INT_MIN, 16, true); },
       "histogram untouched, min untouched, max untouched, mean untouched, above untouched"},
      {"MeasureLatencyDistribution", "bufferMiB 0 (nothing written)",
       [=] { return Distribution(*d, 0, 100, 16, true); },
       "histogram untouched, min untouched, max untouched, mean untouched, above untouched"},
      {"MeasureLatencyDistribution", "100 samples, 16 bins", [=] { return Distribution(*d, 1, 100, 16, true); },
       "bins add up to 100, min positive, max positive, mean positive, above 0"},
      {"MeasureLatencyHistogram", "samples 0 (nothing written)", [=] { return Histogram(*d, 1, 0, true); },
       "samples untouched, min untouched, max untouched, deviation untouched, above untouched, median untouched, "
       "p95 untouched, p99 untouched"},
      {"MeasureLatencyHistogram", "bufferMiB 0 (nothing written)", [=] { return Histogram(*d, 0, 50, true); },
       "samples untouched, min untouched, max untouched, deviation untouched, above untouched, median untouched, "
       "p95 untouched, p99 untouched"},
      {"MeasureLatencyHistogram", "every optional pointer null", [=] { return Histogram(*d, 1, 50, false); },
       "returns"},
      {"CalibrateStableThreshold", "bufferMiB 0", [=] { return std::to_string(threshold(0, 1, 0, 1)); }, "5.000000"},
      {"MeasureMemoryBandwidthEx", "iterations 0", [=] { return Bandwidth(*d, 1, 0, -1); }, "0, 0, 0"},
      {"MeasureMemoryBandwidthEx", "iterations INT_MIN", [=] { return Bandwidth(*d, 1, INT_MIN, -1); }, "0, 0, 0"},
      {"MeasureMemoryBandwidthEx", "bufferMiB 2^44 (2^64 bytes)", [=] { return Bandwidth(*d, kOverflowingMiB, 1, -1); },
       "exception: bad allocation"},
      {"MeasureMemoryBandwidthEx", "bufferMiB UINT64_MAX", [=] { return Bandwidth(*d, UINT64_MAX, 1, -1); },
       "exception: bad allocation"},
      {"MeasureBankThrash", "passes INT_MIN", [=] { return BankThrash(*d, 1, INT_MIN, -1); }, "0, 0"},
      {"MeasureBankThrash", "bufferMiB 2^44 (2^64 bytes)", [=] { return BankThrash(*d, kOverflowingMiB, 1, -1); },
       "exception: bad allocation"},
      // Workload probes.
      {"MeasureLocalScatteredPattern", "bufferMiB 0 (nothing written)", [=] { return Scattered(*d, 0, 16, 10); },
       "untouched, untouched, untouched, untouched, untouched, untouched"},
      {"MeasureLocalScatteredPattern", "samples INT_MIN (nothing written)",
       [=] { return Scattered(*d, 1, 16, INT_MIN); },
       "untouched, untouched, untouched, untouched, untouched, untouched"},
      {"MeasureLocalScatteredPattern", "hopsPerSample 0 (results stay 0)", [=] { return Scattered(*d, 1, 0, 10); },
       "0, 0, 0, 0, 0, 0"},
      {"MeasureGameSimStutter", "workerCount -1",
       [=] { return Results<3>(-1, [&](double** p) { stutter(1, 10, -1, 50, 0, 1000, p[0], p[1], p[2]); }); },
       "exception: vector too long"},
      {"MeasureGameSimStutter", "workerCount INT_MIN",
       [=] { return Results<3>(-1, [&](double** p) { stutter(1, 10, INT_MIN, 50, 0, 1000, p[0], p[1], p[2]); }); },
       "exception: vector too long"},
      // One worker at intensities outside 0..100: below 0 its pause after each
      // block grows to (100 - intensity) x 10 hints (2.1e10 at INT_MIN), and the
      // call must still end within the bound once the frames are measured.
      // The stutter share depends on the machine, so it is not asked for.
      {"MeasureGameSimStutter", "one worker, workerIntensity INT_MIN",
       [=] { return Results<3>(2, [&](double** p) { stutter(1, 10, 1, INT_MIN, 0, 1000, p[0], p[1], p[2]); }); },
       "positive, positive", kStutterCalls},
      {"MeasureGameSimStutter", "one worker, workerIntensity -1",
       [=] { return Results<3>(2, [&](double** p) { stutter(1, 10, 1, -1, 0, 1000, p[0], p[1], p[2]); }); },
       "positive, positive", kStutterCalls},
      {"MeasureGameSimStutter", "one worker, workerIntensity 101",
       [=] { return Results<3>(2, [&](double** p) { stutter(1, 10, 1, 101, 0, 1000, p[0], p[1], p[2]); }); },
       "positive, positive", kStutterCalls},
      {"MeasureGameSimStutter", "one worker, workerIntensity INT_MAX",
       [=] { return Results<3>(2, [&](double** p) { stutter(1, 10, 1, INT_MAX, 0, 1000, p[0], p[1], p[2]); }); },
       "positive, positive", kStutterCalls},
      {"MeasureDramRefreshImpact", "samples 0",
       [=] { return Results<2>(-1, [&](double** p) { refresh(1, 0, 0, 1, p[0], p[1]); }); }, "0, 0"},
      {"MeasureDramRefreshImpact", "samples -1",
       [=] { return Results<2>(-1, [&](double** p) { refresh(1, -1, 0, 1, p[0], p[1]); }); },
       "exception: vector too long"},
      {"MeasureDramRefreshImpact", "bufferMiB 2^44 (2^64 bytes)",
       [=] { return Results<2>(-1, [&](double** p) { refresh(kOverflowingMiB, 100, 0, 1, p[0], p[1]); }); },
       "exception: bad allocation"},
      {"MeasureRwTurnaround", "bufferMiB 0", [=] { return Number(turnaround(0, 0, 1, 0)); }, "0"},
      {"MeasureRwTurnaround", "passes INT_MIN, mode -1", [=] { return Number(turnaround(1, -1, INT_MIN, 0)); }, "0"},
      {"MeasureRwTurnaround", "bufferMiB 2^44 (2^64 bytes)",
       [=] { return Number(turnaround(kOverflowingMiB, 0, 1, 0)); }, "exception: bad allocation"},
      {"GameLikeBandwidth", "firstCpu > lastCpu",
       [=] { return Results<3>(-1, [&](double** p) { gameBandwidth(1, 1, 5, 4, false, p[0], p[1], p[2]); }); },
       "0, 0, 0"},
      {"GameLikeBandwidth", "processors -1000 to 1000 (wider than 64)",
       [=] { return Results<3>(-1, [&](double** p) { gameBandwidth(1, 1, -1000, 1000, false, p[0], p[1], p[2]); }); },
       "0, 0, 0"},
      {"GameLikeBandwidth", "passes INT_MIN",
       [=] { return Results<3>(-1, [&](double** p) { gameBandwidth(1, INT_MIN, 0, 1, true, p[0], p[1], p[2]); }); },
       "0, 0, 0"},
      {"MeasureMLP_Efficiency", "bufferMiB 0",
       [=] {
         // The expected zeros show that the export writes all six results even when it has no
         // buffer to measure; had it returned without writing, they would read "untouched".
         return Results<6>(-1, [&](double** p) { mlp(0, 4, 8, 1000, 0, 1, true, p[0], p[1], p[2], p[3], p[4], p[5]); });
       },
       "0, 0, 0, 0, 0, 0"},
      {"MeasureMLP_Efficiency", "samples INT_MIN",
       [=] {
         // The buffer is a valid 1 MiB here, so the sample count alone is what makes the results
         // 0.
         return Results<6>(-1,
                           [&](double** p) { mlp(1, 4, 8, INT_MIN, 0, 1, true, p[0], p[1], p[2], p[3], p[4], p[5]); });
       },
       "0, 0, 0, 0, 0, 0"},
  };
  // The exports that do nothing when any one of their required result
  // pointers is null: a row for each pointer, the other results untouched.
  struct NullOne {
    // This and the other texts of the table are string literals, which last as long as the
    // program, so rows may refer to them after this local table is gone.
    const char* exportName;
    // The position in this list is the index handed to `call`, so "copy" at position 2 must be the
    // pointer that nullAt 2 makes null. For MeasureGameSimStutter the list is shorter than the
    // results, as its stutter share is not a required pointer.
    std::vector<const char*> pointers;  // the required ones, in order
    // Takes the index of the pointer to make null and returns the text of the remaining results.
    // std::function gives the lambdas, which all have different types, one common type.
    std::function<std::string(int)> call;
    // One text serves every pointer of an export, because the number of remaining results is the
    // same whichever is null: two out of three, or one out of two.
    const char* others;  // what the other results show
  };
  // The other arguments are ordinary small values, so that the null pointer is the only reason for
  // the export to write nothing. The table yields 3 + 2 + 2 + 2 + 3 = 12 rows.
  const NullOne nullOne[] = {
      {"MeasureMemoryBandwidthEx",
       {"read", "write", "copy"},
       [=](int at) { return Bandwidth(*d, 1, 1, at); },
       "untouched, untouched"},
      {"MeasureBankThrash", {"line", "ns-per-access"}, [=](int at) { return BankThrash(*d, 1, 1, at); }, "untouched"},
      {"MeasureGameSimStutter",
       {"median", "p99"},
       [=](int at) { return Results<3>(at, [&](double** p) { stutter(1, 10, 0, 50, 0, 1000, p[0], p[1], p[2]); }); },
       "untouched, untouched"},  // the other one and the stutter share
      {"MeasureDramRefreshImpact",
       {"p99.9", "maximum"},
       [=](int at) { return Results<2>(at, [&](double** p) { refresh(1, 100, 0, 1, p[0], p[1]); }); },
       "untouched"},
      {"GameLikeBandwidth",
       {"read", "write", "copy"},
       [=](int at) { return Results<3>(at, [&](double** p) { gameBandwidth(1, 1, 0, 1, false, p[0], p[1], p[2]); }); },
       "untouched, untouched"},
  };
  for (const NullOne& e : nullOne) {
    for (std::size_t at = 0; at < e.pointers.size(); ++at) {
      // A local copy, so that the [=] below stores just this function and the index and not the
      // whole table entry. The row outlives both nullOne and the loop variable, so it must not
      // refer to either.
      const auto call = e.call;
      const int index = static_cast<int>(at);
      // For MeasureBankThrash and index 1 this adds "null ns-per-access pointer (nothing
      // written)", which calls BankThrash with nullAt 1 and expects the one remaining result to be
      // "untouched".
      rows.push_back({e.exportName, std::string("null ") + e.pointers[at] + " pointer (nothing written)",
                      [=] { return call(index); }, e.others});
    }
  }
  return rows;
}

}  // namespace sweep
