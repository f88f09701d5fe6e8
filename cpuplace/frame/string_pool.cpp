#include "frame/string_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace cpuplace {

const wchar_t kEmptyString[1] = {L'\0'};

namespace {

class SharedLock {
 public:
  explicit SharedLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
  ~SharedLock() { ReleaseSRWLockShared(&lock_); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SRWLOCK& lock_;
};

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SRWLOCK& lock_;
};

}  // namespace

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

StringPool& ThreadDescriptionPool() {
  static StringPool pool;
  return pool;
}

StringPool& ProcessNamePool() {
  static StringPool pool;
  return pool;
}

}  // namespace cpuplace
