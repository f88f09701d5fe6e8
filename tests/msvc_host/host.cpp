// A host built the way the real one is, with Microsoft's C++ ABI (clang for
// the MSVC target, msvcrt.dll's exception runtime), that loads both DLLs by
// name and checks what reaches it:
// - the control DLL's genuine MSVC bad_alloc is caught (so the checks below
//   judge the DLLs, not this program);
// - each exception type memprobe's export layer raises is caught by
//   reference, by value, as std::exception& and as its base, with what(),
//   typeid, dynamic_cast, the destructor count and, inside the catch, the
//   thread's priority and affinity already back (the call's scope ended
//   before the raise);
// - a few exports of each DLL work, and what they return is freed;
// - cpuplace reports failures as status codes and null records, never raises.
// Prints one line per failed check and a summary; exit code 0 when all pass.
#include "msvc_std.h"
#include "memprobe.h"
#include "cpuplace.h"

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetCurrentThread();
__declspec(dllimport) void* __stdcall GetCurrentProcess();
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) int __stdcall GetThreadPriority(void* thread);
__declspec(dllimport) int __stdcall SetThreadPriority(void* thread, int priority);
__declspec(dllimport) unsigned long long __stdcall SetThreadAffinityMask(void* thread, unsigned long long mask);
__declspec(dllimport) int __stdcall GetProcessAffinityMask(void* process, unsigned long long* mine,
                                                           unsigned long long* system);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) void __stdcall SetLastError(unsigned long code);
}

namespace {

int checks = 0;
int failures = 0;

void Print(const char* text) {
  unsigned long n = 0;
  while (text[n] != '\0') ++n;
  unsigned long written = 0;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, n, &written, nullptr);
}

void PrintNumber(long long value) {
  char digits[24];
  int i = 23;
  digits[i] = '\0';
  const bool negative = value < 0;
  unsigned long long v =
      negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) digits[--i] = '-';
  Print(digits + i);
}

// One check; a failure prints the context, the check and the line.
const char* context = "";
void Check(bool ok, const char* what, int line) {
  ++checks;
  if (ok) return;
  ++failures;
  Print("FAILED: ");
  Print(context);
  Print(": ");
  Print(what);
  Print(" (host.cpp:");
  PrintNumber(line);
  Print(")\n");
}
#define CHECK(condition) Check((condition), #condition, __LINE__)

bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++prefix, ++text) {
    if (*text != *prefix) return false;
  }
  return true;
}

void* Load(const wchar_t* name) {
  void* module = LoadLibraryW(name);
  if (module == nullptr) {
    Print("cannot load a DLL, error ");
    PrintNumber(GetLastError());
    Print("\n");
    ExitProcess(2);
  }
  return module;
}

template <typename Function>
Function* Export(void* module, const char* name) {
  void* address = GetProcAddress(module, name);
  if (address == nullptr) {
    Print("missing export ");
    Print(name);
    Print("\n");
    ExitProcess(2);
  }
  return reinterpret_cast<Function*>(address);
}

unsigned long long ProcessMask() {
  unsigned long long mine = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &mine, &system);
  return mine;
}

// Reading a thread's mask means setting one: the process's own mask, put
// straight back.
unsigned long long ThreadMask() {
  const unsigned long long previous = SetThreadAffinityMask(GetCurrentThread(), ProcessMask());
  SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

// The host's thread as a host may have set it before it calls: below normal
// priority and, where the process may use two processors or more, narrowed to
// two of them. "Back" inside a catch then means this thread's own settings,
// which a scope that put back the defaults instead (normal priority, the
// process's mask) would not give.
void SetUpHostThread() {
  context = "host thread";
  constexpr int kBelowNormal = -1;
  SetThreadPriority(GetCurrentThread(), kBelowNormal);
  CHECK(GetThreadPriority(GetCurrentThread()) == kBelowNormal);
  const unsigned long long process = ProcessMask();
  unsigned long long two = 0;
  int found = 0;
  for (int bit = 0; bit < 64 && found < 2; ++bit) {
    if ((process >> bit) & 1) {
      two |= 1ull << bit;
      ++found;
    }
  }
  if (found < 2) {
    Print("msvc_host: the process may use one processor: a mask put back cannot be told from the process's\n");
    return;
  }
  SetThreadAffinityMask(GetCurrentThread(), two);
  CHECK(ThreadMask() == two);
}

// One way of raising: what the caught object must show.
struct Expected {
  const char* type;  // decorated name of the thrown class
  const char* what;  // exact text, or its start when `prefixOnly`
  bool prefixOnly;
  int priority;
  unsigned long long mask;
};

// typeid read through the object's vftable: out of line, so the compiler
// cannot answer it from the static type of a caught-by-value copy.
__declspec(noinline) const char* DynamicTypeName(const std::exception& e) { return typeid(e).raw_name(); }

// What any catch clause must see on the object, whatever its static type.
__declspec(noinline) void CheckObject(const std::exception& e, const Expected& x) {
  CHECK(x.prefixOnly ? StartsWith(e.what(), x.what) : msvc_host::SameText(e.what(), x.what));
  CHECK(msvc_host::SameText(DynamicTypeName(e), x.type));
  CHECK(GetThreadPriority(GetCurrentThread()) == x.priority);
  CHECK(ThreadMask() == x.mask);
}

// Catches what `raise` raises as Exact by reference, by value, as
// std::exception& and as Base&, checking the object and the destructor count
// of this program's copies each time.
template <typename Exact, typename Base, typename Raise>
void CatchEveryWay(Raise raise, const Expected& x) {
  int caught = 0;
  int destroyed = msvc_host::destroyedExceptions;
  try {
    raise();
  } catch (const Exact& e) {
    ++caught;
    CheckObject(e, x);
  } catch (...) {
  }
  CHECK(caught == 1);
  CHECK(msvc_host::destroyedExceptions == destroyed);  // nothing of ours to destroy

  try {
    raise();
  } catch (Exact e) {
    ++caught;
    CheckObject(e, x);
  } catch (...) {
  }
  CHECK(caught == 2);
  CHECK(msvc_host::destroyedExceptions == destroyed + 1);  // the copy, once

  try {
    raise();
  } catch (const std::exception& e) {
    ++caught;
    CheckObject(e, x);
    // dynamic_cast walks the thrown class's bases: down to the class caught,
    // and nowhere the object is not.
    CHECK(dynamic_cast<const Exact*>(&e) != nullptr);
    CHECK(dynamic_cast<const Base*>(&e) != nullptr);
    CHECK((dynamic_cast<const std::system_error*>(&e) != nullptr) == __is_same(Exact, std::system_error));
    CHECK((dynamic_cast<const std::bad_alloc*>(&e) != nullptr) == __is_base_of(std::bad_alloc, Exact));
  } catch (...) {
  }
  CHECK(caught == 3);

  try {
    raise();
  } catch (const Base& e) {
    ++caught;
    CheckObject(e, x);
  } catch (...) {
  }
  CHECK(caught == 4);

  // A sliced copy is the class caught, not the class thrown.
  try {
    raise();
  } catch (std::exception e) {
    ++caught;
    CHECK(msvc_host::SameText(DynamicTypeName(e), ".?AVexception@std@@"));
    CHECK(x.prefixOnly ? StartsWith(e.what(), x.what) : msvc_host::SameText(e.what(), x.what));
  } catch (...) {
  }
  CHECK(caught == 5);
}

void ControlDll() {
  context = "control DLL";
  void* control = Load(L"msvc_control.dll");
  auto* raise = Export<void()>(control, "ThrowBadAlloc");
  auto* destroyed = Export<int()>(control, "ControlDestroyedExceptions");
  const Expected x{".?AVbad_alloc@std@@", "bad allocation", false, GetThreadPriority(GetCurrentThread()), ThreadMask()};
  const int before = destroyed();
  CatchEveryWay<std::bad_alloc, std::exception>(raise, x);
  CHECK(destroyed() == before + 5);  // each original once, after its catch
  FreeLibrary(control);
}

// The exception types memprobe's export layer raises, from a fixture DLL whose
// export throws each through that layer with a pinned, raised thread scope
// alive in the throwing frame.
void RaisedThroughTheBarrier() {
  void* fixture = Load(L"msvc_raise_fixture.dll");
  auto* raiseKind = Export<void(int, int)>(fixture, "RaiseThroughBarrier");
  const int priority = GetThreadPriority(GetCurrentThread());
  const unsigned long long mask = ThreadMask();
  int lowest = 0;
  while (((mask >> lowest) & 1) == 0) ++lowest;
  auto x = [&](const char* type, const char* what, bool prefixOnly = false) {
    return Expected{type, what, prefixOnly, priority, mask};
  };
  auto kind = [&](int k) { return [=] { raiseKind(k, lowest); }; };

  context = "std::bad_alloc";
  CatchEveryWay<std::bad_alloc, std::exception>(kind(0), x(".?AVbad_alloc@std@@", "bad allocation"));
  context = "std::bad_array_new_length";
  CatchEveryWay<std::bad_array_new_length, std::bad_alloc>(kind(1),
                                                           x(".?AVbad_array_new_length@std@@", "bad array new length"));
  context = "std::length_error";
  CatchEveryWay<std::length_error, std::logic_error>(kind(2), x(".?AVlength_error@std@@", "vector too long"));
  context = "std::logic_error";
  CatchEveryWay<std::logic_error, std::exception>(kind(3), x(".?AVlogic_error@std@@", "invalid chain order"));
  context = "std::system_error";
  CatchEveryWay<std::system_error, std::runtime_error>(kind(4), x(".?AVsystem_error@std@@", "CreateThread: ", true));
  CatchEveryWay<std::system_error, std::_System_error>(kind(4), x(".?AVsystem_error@std@@", "CreateThread: ", true));
  context = "std::runtime_error";
  CatchEveryWay<std::runtime_error, std::exception>(kind(5), x(".?AVruntime_error@std@@", "join failed"));
  context = "std::exception";
  CatchEveryWay<std::exception, std::exception>(kind(6), x(".?AVexception@std@@", "std::bad_cast"));
  CatchEveryWay<std::exception, std::exception>(kind(7), x(".?AVexception@std@@", "Unknown exception"));

  context = "system_error code";
  try {
    raiseKind(4, -1);
  } catch (const std::system_error& e) {
    const std::_System_error_category system;
    CHECK(e.code().value() == 8);
    CHECK(e.code().category() == system);
    CHECK(msvc_host::SameText(e.code().category().name(), "system"));
    CHECK(e.code().category().equivalent(e.code(), 8));
    CHECK(e.code().category().default_error_condition(8).value() == 8);
    CHECK(e.code().category().message(8).size() == 0);
  }
  try {
    raiseKind(8, -1);
  } catch (const std::system_error& e) {
    const std::_Generic_error_category generic;
    const std::_System_error_category system;
    CHECK(e.code().value() == 11);  // EAGAIN
    CHECK(e.code().category() == generic);
    CHECK(!(e.code().category() == system));
    CHECK(msvc_host::SameText(e.code().category().name(), "generic"));
    CHECK(StartsWith(e.what(), "thread: "));
  }

  context = "wrong clauses";
  int caughtBy = 0;
  try {
    raiseKind(2, -1);
  } catch (const std::runtime_error&) {
    caughtBy = 1;
  } catch (const std::bad_alloc&) {
    caughtBy = 2;
  } catch (const std::logic_error&) {
    caughtBy = 3;
  }
  CHECK(caughtBy == 3);
  FreeLibrary(fixture);
}

void Memprobe() {
  context = "memprobe.dll";
  void* memprobe = Load(L"memprobe.dll");
  auto* frequency = Export<decltype(TestGetTscFrequency)>(memprobe, "TestGetTscFrequency");
  auto* latency = Export<decltype(MeasureLatency)>(memprobe, "MeasureLatency");
  auto* pingPong = Export<decltype(RunPingPongLatency)>(memprobe, "RunPingPongLatency");
  auto* freeMatrices = Export<decltype(FreeMatricesLatency)>(memprobe, "FreeMatricesLatency");
  auto* cacheInfo = Export<decltype(GetProcessorCacheInfo)>(memprobe, "GetProcessorCacheInfo");

  CHECK(frequency() > 0.0);
  CHECK(latency(1, 1, -1, 1) > 0.0);
  int l1 = 0, l2 = 0, l3 = 0;
  cacheInfo(&l1, &l2, &l3);
  CHECK(l1 > 0);
  double* m[6] = {};
  int cores = 0;
  CHECK(pingPong(0, 0, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &cores) == 1);
  CHECK(cores >= 1 && m[0] != nullptr && m[5] != nullptr);
  freeMatrices(m[0], m[1], m[2], m[3], m[4], m[5]);

  // A working set whose size cannot be allocated, on a pinned, raised thread.
  context = "MeasureLatency(1 << 40 MiB)";
  const unsigned long long mask = ThreadMask();
  int lowest = 0;
  while (((mask >> lowest) & 1) == 0) ++lowest;
  CatchEveryWay<std::bad_alloc, std::exception>(
      [&] { latency(1ull << 40, 1, lowest, 1); },
      Expected{".?AVbad_alloc@std@@", "bad allocation", false, GetThreadPriority(GetCurrentThread()), mask});
  FreeLibrary(memprobe);
}

void Cpuplace() {
  context = "cpuplace.dll";
  void* cpuplace = Load(L"cpuplace.dll");
  auto* query = Export<decltype(OstrelQuerySystemCpuSets)>(cpuplace, "OstrelQuerySystemCpuSets");
  auto* release = Export<decltype(OstrelFreeCpuSetInfoArray)>(cpuplace, "OstrelFreeCpuSetInfoArray");
  auto* processMask = Export<decltype(OstrelGetProcessAffinityMask)>(cpuplace, "OstrelGetProcessAffinityMask");
  auto* threadMask = Export<decltype(OstrelSetThreadAffinityMaskByMask)>(cpuplace, "OstrelSetThreadAffinityMaskByMask");
  auto* ideal = Export<decltype(OstrelSetThreadIdealProcessorByMask)>(cpuplace, "OstrelSetThreadIdealProcessorByMask");
  auto* getDefault =
      Export<decltype(OstrelGetProcessDefaultCpuSetsMask)>(cpuplace, "OstrelGetProcessDefaultCpuSetsMask");

  auto* conflicts = Export<decltype(OstrelCheckAffinityConflicts)>(cpuplace, "OstrelCheckAffinityConflicts");
  auto* freeReport = Export<decltype(OstrelFreeAffinityConflictReport)>(cpuplace, "OstrelFreeAffinityConflictReport");
  auto* threads = Export<decltype(OstrelQueryProcessThreads)>(cpuplace, "OstrelQueryProcessThreads");
  auto* freeThreads = Export<decltype(OstrelFreeThreadInfoArray)>(cpuplace, "OstrelFreeThreadInfoArray");

  // A record export that fails gives null and leaves the reason as last error.
  SetLastError(0);
  CHECK(conflicts(0xFFFFFFFCu) == nullptr);  // no such process
  CHECK(GetLastError() != 0);
  AffinityConflictReport* report = conflicts(GetCurrentProcessId());
  CHECK(report != nullptr);
  freeReport(report);
  ThreadInfoArray* inventory = threads(GetCurrentProcessId());
  CHECK(inventory != nullptr);
  freeThreads(inventory);

  CpuSetInfoArray* sets = query();
  CHECK(sets != nullptr && sets->Count >= 1);
  release(sets);
  release(nullptr);

  unsigned long long mine = 0, system = 0;
  CHECK(processMask(0xFFFFFFFCu, &mine, &system) != 0);  // no such process
  CHECK(mine == 0 && system == 0);
  CHECK(processMask(0, nullptr, &system) == 87);
  CHECK(threadMask(0xFFFFFFFCu, 1, nullptr) == 87);  // no such thread
  CHECK(ideal(GetCurrentThreadId(), 0) == 87);
  const unsigned status = getDefault(0, nullptr, 0);
  CHECK(status == 87 || status == 120);  // 120: Wine 8 lacks GetProcessDefaultCpuSets
  FreeLibrary(cpuplace);
}

}  // namespace

extern "C" int HostMain() {
  SetUpHostThread();
  ControlDll();
  RaisedThroughTheBarrier();
  Memprobe();
  Cpuplace();
  Print("msvc_host: ");
  PrintNumber(checks);
  Print(" checks, ");
  PrintNumber(failures);
  Print(" failed\n");
  ExitProcess(failures == 0 ? 0 : 1);
  return 0;
}
