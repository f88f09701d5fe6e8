#include "frame/string_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/srw_lock.h"

namespace cpuplace {

const wchar_t kEmptyString[1] = {L'\0'};

const wchar_t* StringPool::Intern(const wchar_t* text, std::size_t length) noexcept {
  if (length == 0) return kEmptyString;
  try {
    const std::wstring key(text, length);
    {
      SharedLock shared(lock_);
      if (auto found = map_.find(key); found != map_.end()) return found->second;
    }
    ExclusiveLock exclusive(lock_);
    if (auto found = map_.find(key); found != map_.end()) return found->second;
    auto* copy = static_cast<wchar_t*>(std::calloc(length + 1, sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length * sizeof(wchar_t));
    try {
      map_.emplace(key, copy);
    } catch (...) {
      std::free(copy);
      return nullptr;
    }
    return copy;
  } catch (...) {
    return nullptr;  // the key itself could not be built
  }
}

StringPool::~StringPool() {
  for (auto& [text, copy] : map_) std::free(const_cast<wchar_t*>(copy));
}

namespace {
StringPool threadDescriptionPool;
StringPool processNamePool;
}  // namespace

StringPool& ThreadDescriptionPool() { return threadDescriptionPool; }

StringPool& ProcessNamePool() { return processNamePool; }

}  // namespace cpuplace
