// The cache, ping-pong and cross-CCD exports as the host sees them: loaded
// by name, resolved by name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "library.h"
#include "memprobe.h"
#include "process_threads.h"

namespace {

// What `run` writes to the process's standard error stream (descriptor 2,
// which the DLL's C runtime shares with this program).
template <typename Run>
std::string StandardErrorOf(Run run) {
  const char* path = "c2c_dll_test_stderr.txt";
  std::fflush(stderr);
  const int saved = _dup(2);
  const int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  _dup2(file, 2);
  run();
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
  _close(file);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::remove(path);
  return text.str();
}

class C2cDll : public ::testing::Test {
 protected:
  probe::Library dll_{L"memprobe.dll"};
};

TEST_F(C2cDll, CacheInfoReportsANullTargetOnStandardError) {
  auto* cacheInfo = dll_.Get<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo");
  std::int32_t l1 = 3, l3 = 4;
  EXPECT_EQ(StandardErrorOf([&] { cacheInfo(&l1, nullptr, &l3); }), "Invalid output pointer(s).\n");
  EXPECT_EQ(l1, 3);
  EXPECT_EQ(l3, 4);
  std::int32_t l2 = 0;
  EXPECT_EQ(StandardErrorOf([&] { cacheInfo(&l1, &l2, &l3); }), "");
  EXPECT_GT(l1, 0);
  EXPECT_GT(l2, 0);
}

TEST_F(C2cDll, MatricesComeAndGoThroughTheLibrarysHeap) {
  auto* run = dll_.Get<decltype(RunPingPongLatency)>("RunPingPongLatency");
  auto* release = dll_.Get<decltype(FreeMatricesLatency)>("FreeMatricesLatency");
  double* m[6] = {};
  std::int32_t cores = -1;
  ASSERT_EQ(run(0, 0, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &cores), 1);
  EXPECT_GE(cores, 1);
  const auto last = static_cast<std::size_t>(cores) * static_cast<std::size_t>(cores) - 1;
  for (const double* matrix : m) EXPECT_EQ(matrix[last], 0.0);
  release(m[0], m[1], m[2], m[3], m[4], m[5]);
  release(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  EXPECT_EQ(run(0, 0, &m[0], &m[1], nullptr, &m[3], &m[4], &m[5], &cores), 0);
  EXPECT_EQ(cores, 0);
  EXPECT_EQ(m[0], nullptr);
}

TEST_F(C2cDll, CrossCcdMeasuresOnePair) {
  auto* measure = dll_.Get<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
  // Two processors this process may use; with one, both threads share it.
  const int cpu = memprobe::testing::AllowedProcessor(0), other = memprobe::testing::AllowedProcessor(1);
  const int responder = other >= 0 ? other : cpu;
  double median = -1, p95 = -1, p99 = -1;
  measure(20, cpu, responder, 5, &median, &p95, &p99);
  EXPECT_GT(median, 0.0);
  EXPECT_LE(median, p95);
  EXPECT_LE(p95, p99);
  const double held = median;
  measure(20, cpu, responder, 5, &median, nullptr, &p99);
  EXPECT_EQ(median, held);
}

}  // namespace
