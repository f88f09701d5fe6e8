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
// copy is handed out from then on, until the pool is destroyed: then the
// copies are freed with the map. The library's two pools are destroyed when
// it is unloaded, so a host that loads and frees it again and again is left
// with none of them; their pointers are valid until then.
class StringPool {
 public:
  StringPool() = default;
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Returns the pooled copy of text[0..length), kEmptyString for an empty
  // text, or null when the copy (or its map entry) cannot be allocated.
  const wchar_t* Intern(const wchar_t* text, std::size_t length) noexcept;

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::unordered_map<std::wstring, const wchar_t*> map_;
};

// The library's two pools: objects of namespace scope, not local statics,
// whose first-use guard would enter the threads runtime (see
// common/dll_runtime.cpp); built while the library loads, which allocates
// nothing, and destroyed at unload.
// Thread descriptions (the thread inventory).
StringPool& ThreadDescriptionPool();
// Process image names (the usage snapshot).
StringPool& ProcessNamePool();

}  // namespace cpuplace
