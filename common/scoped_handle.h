#pragma once
// The one owner of a Windows kernel handle in this project: move-only, closes
// what it holds when it ends or is reset. Null and INVALID_HANDLE_VALUE both
// mean "none", since some calls report failure with one and some with the
// other. Code that needs GetLastError() of a failed call reads it before the
// owner ends, so closing never hides an error code.
#include <windows.h>

#include <utility>

namespace win {

class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Closes what is held and takes `handle` instead.
  void reset(HANDLE handle = nullptr) {
    if (*this) CloseHandle(handle_);
    handle_ = handle;
  }

  // Gives up ownership without closing; the caller closes the result.
  HANDLE release() { return std::exchange(handle_, nullptr); }

  // Closes what is held and returns where a creating call stores its handle.
  HANDLE* receive() {
    reset();
    return &handle_;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace win
