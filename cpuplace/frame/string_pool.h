#pragma once
// Interned wide strings whose pointers outlive the records that carry them.
#include <windows.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace cpuplace {

// The single static empty string handed out wherever a field is empty.
extern const wchar_t kEmptyString[1];

// Each distinct non-empty text is copied once (calloc, never changed) and the
// copy is handed out from then on. Copies are never freed: when the pool is
// destroyed at unload only the map goes, so pointers already handed to a
// caller stay readable for as long as the process lives.
class StringPool {
 public:
  StringPool() = default;
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Returns the pooled copy of text[0..length), kEmptyString for an empty
  // text, or null when the copy (or its map entry) cannot be allocated.
  const wchar_t* Intern(const wchar_t* text, std::size_t length) noexcept;

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::unordered_map<std::wstring, const wchar_t*> map_;
};

// Thread descriptions (the thread inventory).
StringPool& ThreadDescriptionPool();
// Process image names (the usage snapshot).
StringPool& ProcessNamePool();

}  // namespace cpuplace
