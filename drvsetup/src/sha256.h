#pragma once
// SHA-256 of a byte stream through the system's hash provider (CNG), for
// checking the carried files against the digests the build recorded.
#include <windows.h>

#include <bcrypt.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace drvsetup {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Accumulates bytes in any number of Update calls; Finish returns the digest
// and leaves the object to be discarded. Every step raises std::runtime_error
// when the system fails it (the constructor "SHA-256 provider cannot be opened
// (NTSTATUS 0x...)"), so a digest is never missing or made up.
class Sha256 {
 public:
  // `algorithm` is the provider's algorithm name; only the tests pass another
  // one, to see a provider that does not open.
  explicit Sha256(const wchar_t* algorithm = BCRYPT_SHA256_ALGORITHM);
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, std::size_t count);
  Sha256Digest Finish();

 private:
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

// The digest as 64 lower-case hexadecimal digits.
std::string ToHex(const Sha256Digest& digest);

}  // namespace drvsetup
