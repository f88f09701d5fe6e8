#pragma once
// Keeps a value observable: an empty asm that claims to read it (and memory),
// so the loads that produced it cannot be removed. Portable, no system
// headers: the kernels built for the native tests use it too.

namespace memprobe {

template <typename T>
inline void KeepAlive(T const& value) {
  asm volatile("" : : "r"(value) : "memory");
}

}  // namespace memprobe
