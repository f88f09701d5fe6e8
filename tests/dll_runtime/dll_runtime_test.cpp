// The DLLs' emulated-TLS routine (common/dll_runtime.cpp) on a fixture DLL
// with thread-local variables of its own: each thread gets its own copies,
// made from the starting values and aligned as declared, and a fresh load
// starts from the starting values again. That loading, using and unloading
// leaves nothing is the sweep's load cycles' part.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library.h"
#include "scoped_handle.h"

namespace {

void OnNewThread(const std::function<void()>& body) {
  win::ScopedHandle thread(CreateThread(
      nullptr, 0, [](void* b) -> DWORD { return (*static_cast<const std::function<void()>*>(b))(), 0; },
      const_cast<std::function<void()>*>(&body), 0, nullptr));
  ASSERT_TRUE(thread);
  WaitForSingleObject(thread.get(), INFINITE);
}

TEST(DllRuntimeTls, EachThreadHasItsOwnCopiesFromTheStartingValues) {
  probe::Library dll(L"dll_runtime_tls_fixture.dll");
  const auto bump = dll.Get<std::int64_t()>("BumpCounter");
  const auto line = dll.Get<const char*()>("AlignedLine");
  const auto touch = dll.Get<void()>("TouchLine");
  const auto add = dll.Get<std::int32_t(std::int32_t)>("AddToZeroed");

  EXPECT_EQ(bump(), 42);
  EXPECT_EQ(bump(), 43);
  EXPECT_EQ(add(5), 5);
  touch();
  const char* mine = line();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mine) % 64, 0u);
  EXPECT_STREQ(mine, "Starts like this");

  // Threads that start while the DLL is loaded, one after another and
  // several at once: each starts from the starting values.
  std::vector<std::int64_t> counters;
  std::vector<std::string> lines;
  std::vector<std::int32_t> sums;
  for (int i = 0; i < 3; ++i) {
    OnNewThread([&] {
      counters.push_back(bump());
      counters.push_back(bump());
      lines.emplace_back(line());
      EXPECT_NE(line(), mine);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line()) % 64, 0u);
      sums.push_back(add(7));
    });
  }
  EXPECT_EQ(counters, (std::vector<std::int64_t>{42, 43, 42, 43, 42, 43}));
  EXPECT_EQ(lines, (std::vector<std::string>(3, "starts like this")));
  EXPECT_EQ(sums, (std::vector<std::int32_t>{7, 7, 7}));

  constexpr int kTogether = 16;
  std::vector<win::ScopedHandle> threads;
  std::vector<std::int64_t> last(kTogether, 0);
  struct Job {
    decltype(bump) bump;
    std::int64_t* last;
  };
  std::vector<Job> jobs;
  for (int i = 0; i < kTogether; ++i) jobs.push_back({bump, &last[static_cast<std::size_t>(i)]});
  for (Job& each : jobs) {
    threads.emplace_back(CreateThread(
        nullptr, 0,
        [](void* j) -> DWORD {
          auto* job = static_cast<Job*>(j);
          for (int k = 0; k < 1000; ++k) *job->last = job->bump();
          return 0;
        },
        &each, 0, nullptr));
  }
  for (const win::ScopedHandle& t : threads) WaitForSingleObject(t.get(), INFINITE);
  EXPECT_EQ(last, std::vector<std::int64_t>(kTogether, 41 + 1000));

  EXPECT_EQ(bump(), 44);  // this thread's copy untouched by the others
}

TEST(DllRuntimeTls, AFreshLoadStartsFromTheStartingValues) {
  for (int load = 0; load < 3; ++load) {
    probe::Library dll(L"dll_runtime_tls_fixture.dll");
    EXPECT_EQ(dll.Get<std::int64_t()>("BumpCounter")(), 42) << "load " << load;
    EXPECT_STREQ(dll.Get<const char*()>("AlignedLine")(), "starts like this");
  }
}

}  // namespace
