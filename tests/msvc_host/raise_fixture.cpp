// A MinGW-built DLL whose one export throws a chosen GCC exception through
// memprobe's export layer, from inside a pinned, raised thread scope: the
// stand-in host and the guard test see exactly what a memprobe export raises,
// for every type, including those no real export can be made to throw here.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "abi/host_exception.h"
#include "abi/errors.h"
#include "threads/pinned_thread_scope.h"

// kind 0 std::bad_alloc, 1 std::bad_array_new_length, 2 VectorTooLong,
// 3 std::invalid_argument, 4 std::system_error (8, system), 5
// std::runtime_error, 6 std::bad_cast, 8 std::system_error (EAGAIN, generic,
// as std::thread raises it), anything else an int.
extern "C" __declspec(dllexport) void RaiseThroughBarrier(std::int32_t kind, std::int32_t cpu) {
  memprobe::CallForHost([&] {
    memprobe::PinnedThreadScope scope(cpu);
    switch (kind) {
      case 0:
        throw std::bad_alloc();
      case 1:
        throw std::bad_array_new_length();
      case 2:
        throw memprobe::VectorTooLong();
      case 3:
        throw std::invalid_argument("invalid chain order");
      case 4:
        throw std::system_error(8, std::system_category(), "CreateThread");
      case 5:
        throw std::runtime_error("join failed");
      case 6:
        throw std::bad_cast();
      case 8:
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
      default:
        throw 7;
    }
  });
}
