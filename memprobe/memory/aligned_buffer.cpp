#include "memory/aligned_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "abi/errors.h"

#ifdef _WIN32
#include <malloc.h>
#endif

namespace memprobe {

namespace {

void* AllocateAligned(std::size_t bytes) {
#ifdef _WIN32
  return _aligned_malloc(bytes, 64);
#else
  void* p = nullptr;
  return posix_memalign(&p, 64, bytes) == 0 ? p : nullptr;
#endif
}

void FreeAligned(void* p) {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t bytes, bool zeroFill) : data_(AllocateAligned(bytes)), bytes_(bytes) {
  if (data_ == nullptr) throw BadAllocation();
  if (zeroFill) std::memset(data_, 0, bytes_);
}

AlignedBuffer::~AlignedBuffer() { FreeAligned(data_); }

std::uint64_t NodeCountForMiB(std::uint64_t mib) {
  constexpr std::uint64_t kNodesPerMiB = 16384;
  if (mib > std::numeric_limits<std::uint64_t>::max() / (kNodesPerMiB * sizeof(ChainNode))) throw BadAllocation();
  return mib * kNodesPerMiB;
}

std::size_t NodeBufferBytes(std::uint64_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(ChainNode)) throw BadAllocation();
  return static_cast<std::size_t>(count) * sizeof(ChainNode);
}

}  // namespace memprobe
