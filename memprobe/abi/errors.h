#pragma once
// Exceptions that leave the library. Their texts are the ones the host already
// knows from its own standard library; the types derive from the standard ones
// so a host catches them as std::bad_alloc, std::length_error and
// std::bad_array_new_length.
#include <new>
#include <stdexcept>

namespace memprobe {

class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

class BadArrayNewLength : public std::bad_array_new_length {
 public:
  const char* what() const noexcept override { return "bad array new length"; }
};

class VectorTooLong : public std::length_error {
 public:
  VectorTooLong() : std::length_error("vector too long") {}
};

}  // namespace memprobe
