#pragma once
// Exceptions as an MSVC-built host catches them. The host's catch clauses
// understand only exceptions of Microsoft's C++ ABI (code 0xE06D7363 and a
// ThrowInfo), never GCC's, so every export catches what its body throws,
// keeps a plain description of it, leaves the catch block (every object of the
// call is gone by then) and raises the description in the host's ABI.
#include <type_traits>

namespace memprobe {

// The classes of the host's standard library that an export may raise, each
// with its public bases (bad_array_new_length is a bad_alloc, length_error a
// logic_error, system_error a runtime_error, all are std::exception).
enum class HostExceptionType {
  kException,
  kBadAlloc,
  kBadArrayNewLength,
  kLogicError,
  kLengthError,
  kRuntimeError,
  kSystemError,
};

// What left an export: the type, the text (static, or interned until the
// library is unloaded, so the host's copies may outlive the raise) and, for
// system_error, the error code and whether its category is the generic one.
struct HostException {
  HostExceptionType type = HostExceptionType::kException;
  const char* text = "Unknown exception";
  int code = 0;
  bool genericCategory = false;
};
static_assert(std::is_trivially_destructible_v<HostException>, "nothing may need destroying at the raise");

// The exception being handled, described: call only inside a catch block.
// Allocation failures get the host's texts ("bad allocation", "bad array new
// length"); the others keep what() (or "Unknown exception" when the text
// cannot be kept or the exception is no std::exception).
HostException DescribeCurrentException() noexcept;

// Raises `e` as an MSVC C++ exception of its type; never returns. A MinGW
// caller cannot catch it with `catch`: it goes through probe's CallGuarded.
[[noreturn]] void RaiseForHost(const HostException& e);

// Returns what `body` returns; whatever it throws is raised for the host after
// the catch block is left, so only trivial objects of this frame are alive.
template <typename Body>
auto CallForHost(Body&& body) -> decltype(body()) {
  HostException pending;
  try {
    return body();
  } catch (...) {
    pending = DescribeCurrentException();
  }
  RaiseForHost(pending);
}

}  // namespace memprobe
