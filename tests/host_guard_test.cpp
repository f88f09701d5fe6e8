// probe's guard against the exceptions memprobe's export layer really raises
// (the fixture DLL throws each type through that layer): each comes back as
// the matching standard exception of ours, with its text and thrown class,
// and the pinned thread scope of the call has ended by then.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "host_guard.h"
#include "library.h"

namespace {

using RaiseFunction = void(std::int32_t kind, std::int32_t cpu);

DWORD_PTR ProcessMask() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return process;
}

// Reading a thread's mask means setting one: the process's own mask, put back.
DWORD_PTR ThreadMask() {
  const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), ProcessMask());
  SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

int LowestAllowedProcessor() {
  const DWORD_PTR mask = ProcessMask();
  int bit = 0;
  while (((mask >> bit) & 1u) == 0) ++bit;
  return bit;
}

template <typename T>
bool Is(const std::exception& e) {
  return dynamic_cast<const T*>(&e) != nullptr;
}

struct RaisedCase {
  std::int32_t kind;
  const char* thrownType;
  std::string text;
  bool (*isRightClass)(const std::exception&);
};

TEST(HostGuard, TurnsEachRaisedTypeIntoTheMatchingExceptionOfOurs) {
  probe::Library fixture(L"msvc_raise_fixture.dll");
  auto* raise = fixture.Get<RaiseFunction>("RaiseThroughBarrier");
  const std::string systemText = std::system_error(8, std::system_category(), "CreateThread").what();
  const std::string genericText =
      std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread").what();
  const RaisedCase cases[] = {
      {0, ".?AVbad_alloc@std@@", "bad allocation",
       [](const std::exception& e) { return Is<std::bad_alloc>(e) && !Is<std::bad_array_new_length>(e); }},
      {1, ".?AVbad_array_new_length@std@@", "bad array new length", Is<std::bad_array_new_length>},
      {2, ".?AVlength_error@std@@", "vector too long", Is<std::length_error>},
      {3, ".?AVlogic_error@std@@", "invalid chain order",
       [](const std::exception& e) { return Is<std::logic_error>(e) && !Is<std::length_error>(e); }},
      {4, ".?AVsystem_error@std@@", systemText,
       [](const std::exception& e) {
         return Is<std::system_error>(e) &&
                dynamic_cast<const std::system_error&>(e).code() == std::error_code(8, std::system_category());
       }},
      {8, ".?AVsystem_error@std@@", genericText,
       [](const std::exception& e) {
         return dynamic_cast<const std::system_error&>(e).code() == std::errc::resource_unavailable_try_again;
       }},
      {5, ".?AVruntime_error@std@@", "join failed",
       [](const std::exception& e) { return Is<std::runtime_error>(e) && !Is<std::system_error>(e); }},
      {6, ".?AVexception@std@@", "std::bad_cast",
       [](const std::exception& e) { return !Is<std::runtime_error>(e) && !Is<std::logic_error>(e); }},
      {7, ".?AVexception@std@@", "Unknown exception",
       [](const std::exception& e) { return !Is<std::runtime_error>(e) && !Is<std::bad_alloc>(e); }},
  };
  const int priority = GetThreadPriority(GetCurrentThread());
  const DWORD_PTR mask = ThreadMask();
  for (const RaisedCase& c : cases) {
    SCOPED_TRACE(c.thrownType);
    try {
      probe::CallGuarded([&] { raise(c.kind, LowestAllowedProcessor()); });
      ADD_FAILURE() << "nothing raised";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.text);
      EXPECT_TRUE(c.isRightClass(e)) << typeid(e).name();
      ASSERT_TRUE(Is<probe::RaisedByDll>(e));
      EXPECT_EQ(dynamic_cast<const probe::RaisedByDll&>(e).typeName(), c.thrownType);
    }
    // The call's pinned, time-critical scope ended before the raise.
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), priority);
    EXPECT_EQ(ThreadMask(), mask);
  }
}

TEST(HostGuard, PassesResultsAndOurOwnExceptionsUnchanged) {
  EXPECT_EQ(probe::CallGuarded([] { return 42; }), 42);
  EXPECT_EQ(probe::CallGuarded([] { return 0.25; }), 0.25);
  int calls = 0;
  probe::CallGuarded([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_THROW(probe::CallGuarded([] { throw std::out_of_range("ours"); }), std::out_of_range);
  // After a raised exception the same thread guards again as before.
  probe::Library fixture(L"msvc_raise_fixture.dll");
  auto* raise = fixture.Get<RaiseFunction>("RaiseThroughBarrier");
  EXPECT_THROW(probe::CallGuarded([&] { raise(2, -1); }), std::length_error);
  EXPECT_EQ(probe::CallGuarded([] { return 7; }), 7);
  EXPECT_THROW(probe::CallGuarded([] { throw std::out_of_range("ours"); }), std::out_of_range);
}

}  // namespace
