#pragma once
// SHA-256 of a byte stream, for checking the carried files against the
// digests the build recorded. Portable: no system call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace drvsetup {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Accumulates bytes in any number of Update calls; Finish returns the digest
// and leaves the object to be discarded.
class Sha256 {
 public:
  Sha256();
  void Update(const void* bytes, std::size_t count);
  Sha256Digest Finish();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

// The digest as 64 lower-case hexadecimal digits.
std::string ToHex(const Sha256Digest& digest);

}  // namespace drvsetup
