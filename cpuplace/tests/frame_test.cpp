// Binding by name, the string pools, the free routines and the exception
// barrier of the export layer.
#include <gtest/gtest.h>
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cwchar>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpuplace.h"
#include "fake_platform.h"
#include "frame/entry_points.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "frame/string_pool.h"

namespace cpuplace {
namespace {

// Modules and the names they export, as data; every lookup is logged.
struct FakeModules {
  std::set<std::wstring> present;
  std::map<std::wstring, std::set<std::string>> exported;
  std::vector<std::string> lookups;  // "module!name"
};
FakeModules* modules = nullptr;

// Handles are the address of the module's name inside `present`.
HMODULE FakeModuleHandle(const wchar_t* name) {
  auto found = modules->present.find(name);
  return found == modules->present.end() ? nullptr : reinterpret_cast<HMODULE>(const_cast<std::wstring*>(&*found));
}

// An address that says where it came from: "module!name" kept alive in a set.
FARPROC FakeProcAddress(HMODULE module, const char* name) {
  const std::wstring& moduleName = *reinterpret_cast<const std::wstring*>(module);
  modules->lookups.push_back(std::string(moduleName.begin(), moduleName.end()) + "!" + name);
  if (modules->exported[moduleName].count(name) == 0) return nullptr;
  static std::set<std::string> origins;
  const std::string& origin = *origins.insert(modules->lookups.back()).first;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(const_cast<char*>(origin.c_str())));
}

template <typename Function>
std::string Origin(Function f) {
  return f == nullptr ? "null" : reinterpret_cast<const char*>(reinterpret_cast<void*>(f));
}

const std::vector<std::string> kNine = {
    "SetProcessDefaultCpuSets",  "GetProcessDefaultCpuSets", "SetThreadSelectedCpuSets",
    "GetThreadSelectedCpuSets",  "SetProcessInformation",    "SetThreadInformation",
    "SetThreadIdealProcessorEx", "GetThreadGroupAffinity",   "GetSystemCpuSetInformation"};
const std::vector<std::string> kThreadQueries = {"GetThreadIdealProcessorEx", "GetThreadDescription"};

class Binding : public ::testing::Test {
 protected:
  void SetUp() override { modules = &fake_; }
  void TearDown() override { modules = nullptr; }
  void Export(const std::wstring& module, const std::vector<std::string>& names) {
    fake_.present.insert(module);
    for (const auto& n : names) fake_.exported[module].insert(n);
  }
  EntryPoints Bind() {
    EntryPoints t{};
    BindEntryPointsAtLoad(t, ModuleLookup{&FakeModuleHandle, &FakeProcAddress});
    return t;
  }
  FakeModules fake_;
};

TEST_F(Binding, Kernel32FirstThenKernelBaseInTableOrder) {
  Export(L"ntdll.dll", {"RtlNtStatusToDosError", "NtQuerySystemInformation"});
  Export(L"kernel32.dll", {"SetProcessDefaultCpuSets", "GetSystemCpuSetInformation", "GetThreadIdealProcessorEx",
                           "GetThreadDescription"});
  Export(L"KernelBase.dll", kNine);
  fake_.exported[L"KernelBase.dll"].insert(kThreadQueries.begin(), kThreadQueries.end());
  const EntryPoints t = Bind();
  EXPECT_EQ(Origin(t.rtlNtStatusToDosError), "ntdll.dll!RtlNtStatusToDosError");
  EXPECT_EQ(Origin(t.ntQuerySystemInformation), "ntdll.dll!NtQuerySystemInformation");
  EXPECT_EQ(Origin(t.setProcessDefaultCpuSets), "kernel32.dll!SetProcessDefaultCpuSets");
  EXPECT_EQ(Origin(t.getProcessDefaultCpuSets), "KernelBase.dll!GetProcessDefaultCpuSets");
  EXPECT_EQ(Origin(t.getThreadGroupAffinity), "KernelBase.dll!GetThreadGroupAffinity");
  EXPECT_EQ(Origin(t.getSystemCpuSetInformation), "kernel32.dll!GetSystemCpuSetInformation");
  EXPECT_EQ(Origin(t.getThreadIdealProcessorEx), "kernel32.dll!GetThreadIdealProcessorEx");
  EXPECT_EQ(Origin(t.getThreadDescription), "KernelBase.dll!GetThreadDescription");  // KernelBase first

  // Every lookup, in order: ntdll, the nine in table order (KernelBase only
  // when kernel32 lacks the name), then the two thread queries.
  std::vector<std::string> expected = {"ntdll.dll!RtlNtStatusToDosError", "ntdll.dll!NtQuerySystemInformation"};
  for (const std::string& name : kNine) {
    expected.push_back("kernel32.dll!" + name);
    if (name != "SetProcessDefaultCpuSets" && name != "GetSystemCpuSetInformation") {
      expected.push_back("KernelBase.dll!" + name);
    }
  }
  expected.push_back("kernel32.dll!GetThreadIdealProcessorEx");
  expected.push_back("KernelBase.dll!GetThreadDescription");
  EXPECT_EQ(fake_.lookups, expected);
}

TEST_F(Binding, MissingModulesLeaveTheirEntriesNull) {
  Export(L"KernelBase.dll", {"GetSystemCpuSetInformation", "GetThreadDescription"});
  const EntryPoints t = Bind();  // no ntdll, no kernel32
  EXPECT_EQ(t.rtlNtStatusToDosError, nullptr);
  EXPECT_EQ(t.ntQuerySystemInformation, nullptr);
  EXPECT_EQ(Origin(t.getSystemCpuSetInformation), "KernelBase.dll!GetSystemCpuSetInformation");
  EXPECT_EQ(Origin(t.getThreadDescription), "KernelBase.dll!GetThreadDescription");
  EXPECT_EQ(t.setProcessDefaultCpuSets, nullptr);
  EXPECT_EQ(t.getThreadIdealProcessorEx, nullptr);

  fake_.present.clear();
  const EntryPoints none = Bind();
  EXPECT_EQ(none.getSystemCpuSetInformation, nullptr);
  EXPECT_EQ(none.getThreadDescription, nullptr);
}

TEST_F(Binding, ThreadQueriesAreBoundOnlyWhileNull) {
  Export(L"kernel32.dll", kThreadQueries);
  EntryPoints t{};
  const ModuleLookup lookup{&FakeModuleHandle, &FakeProcAddress};
  ResolveThreadQueryEntryPoints(t, lookup);
  EXPECT_EQ(Origin(t.getThreadDescription), "kernel32.dll!GetThreadDescription");
  Export(L"KernelBase.dll", kThreadQueries);
  fake_.lookups.clear();
  ResolveThreadQueryEntryPoints(t, lookup);
  EXPECT_TRUE(fake_.lookups.empty());
  EXPECT_EQ(Origin(t.getThreadDescription), "kernel32.dll!GetThreadDescription");
}

TEST(RealBinding, TableHoldsWhatThePlatformExports) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  HMODULE kernelBase = GetModuleHandleW(L"KernelBase.dll");
  auto expected = [&](const char* name, bool kernelBaseFirst) {
    HMODULE first = kernelBaseFirst ? kernelBase : kernel32, second = kernelBaseFirst ? kernel32 : kernelBase;
    FARPROC p = first != nullptr ? GetProcAddress(first, name) : nullptr;
    if (p == nullptr && second != nullptr) p = GetProcAddress(second, name);
    return reinterpret_cast<void*>(p);
  };
  EXPECT_EQ(reinterpret_cast<void*>(entryPoints.getSystemCpuSetInformation),
            expected("GetSystemCpuSetInformation", false));
  EXPECT_NE(entryPoints.getSystemCpuSetInformation, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(entryPoints.getProcessDefaultCpuSets), expected("GetProcessDefaultCpuSets", false));
  EXPECT_EQ(reinterpret_cast<void*>(entryPoints.getThreadSelectedCpuSets), expected("GetThreadSelectedCpuSets", false));
  EXPECT_EQ(reinterpret_cast<void*>(entryPoints.getThreadDescription), expected("GetThreadDescription", true));
  // The imported function (reached through the import thunk) reads the same list.
  ASSERT_NE(entryPoints.importedGetSystemCpuSetInformation, nullptr);
  ULONG direct = 0, imported = 0;
  ::GetSystemCpuSetInformation(nullptr, 0, &direct, nullptr, 0);
  entryPoints.importedGetSystemCpuSetInformation(nullptr, 0, &imported, nullptr, 0);
  EXPECT_EQ(imported, direct);
  EXPECT_GT(imported, 0u);
  EXPECT_NE(entryPoints.rtlNtStatusToDosError, nullptr);
}

TEST(StringPool, InternsEachTextOnce) {
  StringPool pool;
  const wchar_t* a = pool.Intern(L"worker", 6);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, L"worker");
  EXPECT_EQ(pool.Intern(L"worker thread", 6), a);  // by length, not by NUL
  EXPECT_NE(pool.Intern(L"other", 5), a);
  EXPECT_EQ(pool.Intern(L"", 0), kEmptyString);
  EXPECT_EQ(pool.Intern(L"x", 0), kEmptyString);
  EXPECT_EQ(&ThreadDescriptionPool(), &ThreadDescriptionPool());
  EXPECT_NE(&ThreadDescriptionPool(), static_cast<void*>(&ProcessNamePool()));
}

TEST(StringPool, ConcurrentCallersShareOneCopy) {
  StringPool pool;
  constexpr int kThreads = 8;
  std::vector<std::vector<const wchar_t*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        const std::wstring text = L"name" + std::to_wstring(k % 20);
        seen[static_cast<std::size_t>(i)].push_back(pool.Intern(text.c_str(), text.size()));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]);
}

// A counted array of the thread-inventory shape: a count, then entries that
// point at pooled strings.
struct NamedEntry {
  const wchar_t* name;
};

TEST(FreeRecords, PooledStringsOutliveTheFreedRecord) {
  auto* record = static_cast<CountedArrayHead*>(std::calloc(1, sizeof(CountedArrayHead)));
  auto* items = static_cast<NamedEntry*>(std::calloc(2, sizeof(NamedEntry)));
  ASSERT_NE(record, nullptr);
  ASSERT_NE(items, nullptr);
  items[0].name = ThreadDescriptionPool().Intern(L"render", 6);
  items[1].name = ThreadDescriptionPool().Intern(L"", 0);
  record->count = 2;
  record->items = items;
  const wchar_t* kept = items[0].name;
  FreeCountedArray(record);
  EXPECT_STREQ(kept, L"render");
  EXPECT_EQ(ThreadDescriptionPool().Intern(L"render", 6), kept);
}

// Whether `block` is a live allocation of the C runtime's heap.
bool LiveHeapBlock(const void* block) {
  return HeapValidate(reinterpret_cast<HANDLE>(_get_heap_handle()), 0, block) != FALSE;
}

TEST(FreeRecords, ReleaseTheRecordAndItsEntriesAndAcceptNull) {
  FreeCountedArray(nullptr);
  FreeFlatRecord(nullptr);

  auto* record = static_cast<CountedArrayHead*>(std::calloc(1, sizeof(CountedArrayHead)));
  auto* items = std::calloc(3, sizeof(NamedEntry));
  auto* empty = static_cast<CountedArrayHead*>(std::calloc(1, sizeof(CountedArrayHead)));
  void* flat = std::malloc(24);
  ASSERT_TRUE(record != nullptr && items != nullptr && empty != nullptr && flat != nullptr);
  record->count = 3;
  record->items = items;
  FreeCountedArray(record);
  EXPECT_FALSE(LiveHeapBlock(record));
  EXPECT_FALSE(LiveHeapBlock(items));
  EXPECT_TRUE(LiveHeapBlock(empty));
  FreeCountedArray(empty);  // no entries
  EXPECT_FALSE(LiveHeapBlock(empty));
  FreeFlatRecord(flat);
  EXPECT_FALSE(LiveHeapBlock(flat));
}

TEST(ExportBarrier, AllocationFailuresBecomeCodes) {
  EXPECT_EQ(CallStatus([]() -> std::uint32_t { throw std::bad_alloc(); }), CPUPLACE_ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CallStatus([]() -> std::uint32_t { throw std::length_error("vector"); }), CPUPLACE_ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CallStatus([]() -> std::uint32_t { throw 42; }), CPUPLACE_ERROR_INTERNAL_ERROR);
  EXPECT_EQ(CallStatus([]() -> std::uint32_t { return 5; }), 5u);

  SetLastError(0);
  EXPECT_EQ(CallRecord([]() -> CpuSetInfoArray* { throw std::bad_alloc(); }), nullptr);
  EXPECT_EQ(GetLastError(), CPUPLACE_ERROR_OUTOFMEMORY);
  EXPECT_EQ(CallRecord([]() -> CpuSetInfoArray* { throw std::runtime_error("x"); }), nullptr);
  EXPECT_EQ(GetLastError(), CPUPLACE_ERROR_INTERNAL_ERROR);
}

}  // namespace
}  // namespace cpuplace
