#pragma once
// A 64-byte-aligned array of int32 that starts empty and is filled once, for
// the source and destination arrays of the probes' worker records.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "abi/errors.h"
#include "memory/aligned_buffer.h"

namespace memprobe {

class IntArray {
 public:
  // `count` elements of `value` in place of what was there; BadAllocation
  // when they cannot be had (the array is then empty).
  void Assign(std::uint64_t count, std::int32_t value) {
    block_.reset();
    count_ = 0;
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t)) throw BadAllocation();
    block_.reset(new (std::nothrow) AlignedBuffer(static_cast<std::size_t>(count) * sizeof(std::int32_t), false));
    if (!block_) throw BadAllocation();
    count_ = static_cast<std::size_t>(count);
    std::int32_t* p = data();
    for (std::size_t i = 0; i < count_; ++i) p[i] = value;
  }

  std::int32_t* data() const { return block_ ? static_cast<std::int32_t*>(block_->data()) : nullptr; }
  std::size_t size() const { return count_; }
  const void* begin() const { return data(); }
  const void* end() const { return data() + count_; }

 private:
  std::unique_ptr<AlignedBuffer> block_;
  std::size_t count_ = 0;
};

}  // namespace memprobe
