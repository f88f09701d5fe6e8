#pragma once
// The 32-bit Mersenne Twister with its published parameters. Written out here
// so a seed gives the same numbers whatever standard library builds us.
#include <array>
#include <cstdint>

namespace memprobe {

class Mt19937 {
 public:
  explicit Mt19937(std::uint32_t seed) {
    state_[0] = seed;
    for (std::uint32_t i = 1; i < kN; ++i) {
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
  }

  // Next tempered 32-bit value.
  std::uint32_t operator()() {
    if (index_ == kN) Twist();
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

 private:
  static constexpr std::uint32_t kN = 624;
  static constexpr std::uint32_t kM = 397;

  void Twist() {
    for (std::uint32_t i = 0; i < kN; ++i) {
      const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % kN] & 0x7FFFFFFFu);
      std::uint32_t next = state_[(i + kM) % kN] ^ (y >> 1);
      if (y & 1u) next ^= 0x9908B0DFu;
      state_[i] = next;
    }
    index_ = 0;
  }

  std::array<std::uint32_t, kN> state_{};
  std::uint32_t index_ = kN;
};

}  // namespace memprobe
