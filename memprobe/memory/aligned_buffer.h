#pragma once
// The buffers a measurement works on: 64-byte-aligned heap blocks owned by
// one benchmark call, and node buffers of 64-byte chain nodes.
#include <cstddef>
#include <cstdint>

#include "memory/chain.h"

namespace memprobe {

// An aligned block of `bytes` bytes, zero-filled unless asked otherwise, freed
// when the object ends. Raises BadAllocation when it cannot be allocated.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t bytes, bool zeroFill = true);
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  void* data_;
  std::size_t bytes_;
};

// Node count of a working set of `mib` MiB (16,384 nodes per MiB). A size whose
// byte count does not fit 64 bits raises BadAllocation instead of wrapping into
// a small buffer.
std::uint64_t NodeCountForMiB(std::uint64_t mib);

// Byte size of `count` nodes; BadAllocation when it does not fit a size_t.
std::size_t NodeBufferBytes(std::uint64_t count);

// A zero-filled node buffer of `count` 64-byte nodes.
class NodeBuffer {
 public:
  explicit NodeBuffer(std::uint64_t count) : count_(count), block_(NodeBufferBytes(count)) {}

  ChainNode* nodes() const { return static_cast<ChainNode*>(block_.data()); }
  std::uint64_t count() const { return count_; }
  const void* begin() const { return block_.data(); }
  const void* end() const { return static_cast<const unsigned char*>(block_.data()) + block_.size(); }

 private:
  std::uint64_t count_;
  AlignedBuffer block_;
};

}  // namespace memprobe
