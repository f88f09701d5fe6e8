#pragma once
// memprobe raises its exceptions in the C++ ABI of the MSVC-built host (code
// 0xE06D7363 with a ThrowInfo). Code built by MinGW cannot catch those with
// `catch`, not even `catch (...)`, so probe and the DLL tests call the exports
// through CallGuarded, which turns such an exception back into one of ours:
// the standard class it was (bad_array_new_length, bad_alloc, length_error,
// logic_error, system_error with its code, runtime_error, exception), with the
// text, and also a RaisedByDll naming the thrown class as the host sees it.
//
// The callable should do nothing but the export call: objects with
// destructors inside it are not destroyed when the exception passes.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace probe {

// What the guard read from an MSVC-ABI exception, as plain data: its frame
// handler fills it without allocating.
struct RaisedRecord {
  static constexpr int kMaxTypes = 8;
  static constexpr int kMaxName = 64;
  static constexpr int kMaxText = 1024;
  int typeCount = 0;                    // catchable classes, the thrown one first
  char typeNames[kMaxTypes][kMaxName];  // decorated: ".?AVbad_alloc@std@@"
  char text[kMaxText];                  // what(), cut to fit
  int code = 0;                         // system_error's error code
  bool genericCategory = false;         // and whether its category is the generic one
};

// The other side of every exception CallGuarded throws.
class RaisedByDll {
 public:
  explicit RaisedByDll(std::string typeName) : typeName_(std::move(typeName)) {}
  virtual ~RaisedByDll() = default;
  // The decorated name of the thrown class (".?AVbad_alloc@std@@").
  const std::string& typeName() const { return typeName_; }

 private:
  std::string typeName_;
};

// Throws the exception of ours that stands for `raised`.
[[noreturn]] void ThrowRaised(const RaisedRecord& raised);

// Runs thunk(context); returns false when it returned, true when an MSVC-ABI
// exception left it (then `raised` describes it and the object is destroyed).
bool CallWithMsvcHandler(void (*thunk)(void*), void* context, RaisedRecord* raised);

// Returns what `call` returns; an MSVC-ABI exception leaving it is thrown
// again as ours (see the top of this file). GCC exceptions pass unchanged.
template <typename Call>
auto CallGuarded(Call&& call) -> decltype(call()) {
  using Result = decltype(call());
  using CallType = std::remove_reference_t<Call>;
  RaisedRecord raised;
  if constexpr (std::is_void_v<Result>) {
    if (CallWithMsvcHandler([](void* c) { (*static_cast<CallType*>(c))(); }, &call, &raised)) ThrowRaised(raised);
  } else {
    struct Context {
      CallType* call;
      Result result;
    } context{&call, Result{}};
    if (CallWithMsvcHandler([](void* c) { static_cast<Context*>(c)->result = (*static_cast<Context*>(c)->call)(); },
                            &context, &raised)) {
      ThrowRaised(raised);
    }
    return context.result;
  }
}

// An export called through CallGuarded, as a function of the same signature:
// Library::GetGuarded<decltype(MeasureLatency)>("MeasureLatency").
template <typename Function>
class GuardedExport;

template <typename Result, typename... Args>
class GuardedExport<Result(Args...)> {
 public:
  explicit GuardedExport(Result (*function)(Args...)) : function_(function) {}
  Result operator()(Args... args) const {
    return CallGuarded([&] { return function_(args...); });
  }

 private:
  Result (*function_)(Args...);
};

}  // namespace probe
