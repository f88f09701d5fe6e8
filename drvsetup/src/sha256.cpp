#include "sha256.h"

#include <cstdio>
#include <stdexcept>

namespace drvsetup {
namespace {

[[noreturn]] void ThrowFailed(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  throw std::runtime_error(std::string("SHA-256 ") + what + " (NTSTATUS " + code + ")");
}

}  // namespace

Sha256::Sha256(const wchar_t* algorithm) {
  NTSTATUS status = BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    provider_ = nullptr;
    ThrowFailed("provider cannot be opened", status);
  }
  // The provider keeps the hash object's memory itself (no buffer passed).
  status = BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    hash_ = nullptr;
    BCryptCloseAlgorithmProvider(provider_, 0);
    ThrowFailed("hash cannot be created", status);
  }
}

Sha256::~Sha256() {
  BCryptDestroyHash(hash_);
  BCryptCloseAlgorithmProvider(provider_, 0);
}

void Sha256::Update(const void* bytes, std::size_t count) {
  auto* p = static_cast<PUCHAR>(const_cast<void*>(bytes));  // only read: the header lacks const
  while (count > 0) {
    const ULONG piece = count < 0x40000000 ? static_cast<ULONG>(count) : 0x40000000;
    const NTSTATUS status = BCryptHashData(hash_, p, piece, 0);
    if (!BCRYPT_SUCCESS(status)) ThrowFailed("hashing failed", status);
    p += piece;
    count -= piece;
  }
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  const NTSTATUS status = BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status)) ThrowFailed("hash cannot be finished", status);
  return digest;
}

std::string ToHex(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

}  // namespace drvsetup
