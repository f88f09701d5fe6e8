#pragma once
// The few classes of Microsoft's C++ standard library that the host stand-in
// catches, declared by us with the layout, the virtual functions and (through
// the compiler's MSVC ABI) the decorated names of the real ones. Built with
// clang --target=x86_64-pc-windows-msvc, no MSVC headers or libraries.
//
// Every exception destructor counts itself in the image it runs in, so the
// stand-in can tell how often its own copies and the control DLL's originals
// were destroyed.

using size_t = decltype(sizeof 0);
using uintptr_t = unsigned long long;

namespace msvc_host {
inline int destroyedExceptions = 0;

inline bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}
}  // namespace msvc_host

// The compiler's typeid gives this class; its records are the runtime's type
// descriptors: vftable, the undecorated-name cache, the decorated name.
class type_info {
 public:
  type_info(const type_info&) = delete;
  type_info& operator=(const type_info&) = delete;
  virtual ~type_info();
  // The decorated name (".?AVbad_alloc@std@@"); the stand-in has no
  // undecorator, so name() of the real library is not offered.
  const char* raw_name() const { return decoratedName_; }
  bool operator==(const type_info& other) const { return msvc_host::SameText(decoratedName_, other.decoratedName_); }

 private:
  [[maybe_unused]] mutable void* undecoratedName_;
  char decoratedName_[1];
};
namespace std {
using ::type_info;

class exception {
 public:
  exception() noexcept : what_(nullptr), doFree_(false) {}
  explicit exception(const char* what) noexcept : what_(what), doFree_(false) {}
  exception(const exception& other) noexcept : what_(other.what_), doFree_(false) {}
  exception& operator=(const exception& other) noexcept {
    what_ = other.what_;
    return *this;
  }
  virtual ~exception() noexcept { ++msvc_host::destroyedExceptions; }
  virtual const char* what() const { return what_ != nullptr ? what_ : "Unknown exception"; }

 private:
  const char* what_;
  [[maybe_unused]] bool doFree_;
};

class bad_alloc : public exception {
 public:
  bad_alloc() noexcept : exception("bad allocation") {}

 protected:
  explicit bad_alloc(const char* what) noexcept : exception(what) {}
};

class bad_array_new_length : public bad_alloc {
 public:
  bad_array_new_length() noexcept : bad_alloc("bad array new length") {}
};

class logic_error : public exception {
 public:
  explicit logic_error(const char* what) : exception(what) {}
};

class length_error : public logic_error {
 public:
  explicit length_error(const char* what) : logic_error(what) {}
};

class runtime_error : public exception {
 public:
  explicit runtime_error(const char* what) : exception(what) {}
};

// A release build's std::string: short buffer or heap pointer, size, capacity.
class string {
 public:
  string() noexcept : buffer_{}, size_(0), capacity_(15) {}
  string(const string&) = delete;
  string& operator=(const string&) = delete;
  ~string() {}  // only short strings are ever made here
  const char* c_str() const { return capacity_ > 15 ? pointer_ : buffer_; }
  size_t size() const { return size_; }

 private:
  union {
    char buffer_[16];
    char* pointer_;
  };
  size_t size_;
  size_t capacity_;
};

class error_category;

class error_condition {
 public:
  error_condition(int value, const error_category& category) noexcept : value_(value), category_(&category) {}
  int value() const noexcept { return value_; }
  const error_category& category() const noexcept { return *category_; }

 private:
  int value_;
  const error_category* category_;
};

class error_code {
 public:
  error_code(int value, const error_category& category) noexcept : value_(value), category_(&category) {}
  int value() const noexcept { return value_; }
  const error_category& category() const noexcept { return *category_; }

 private:
  int value_;
  const error_category* category_;
};

class error_category {
 public:
  virtual ~error_category() noexcept {}
  virtual const char* name() const noexcept = 0;
  virtual string message(int value) const = 0;
  virtual error_condition default_error_condition(int value) const noexcept { return error_condition(value, *this); }
  virtual bool equivalent(int value, const error_condition& condition) const noexcept {
    return condition.category() == *this && condition.value() == value;
  }
  virtual bool equivalent(const error_code& code, int value) const noexcept {
    return code.category() == *this && code.value() == value;
  }
  bool operator==(const error_category& other) const noexcept { return addr_ == other.addr_; }

 protected:
  constexpr explicit error_category(uintptr_t addr) noexcept : addr_(addr) {}
  uintptr_t addr_;
};

// The generic and system categories as the host's library knows them:
// compared by the addresses 3 and 7.
class _Generic_error_category : public error_category {
 public:
  constexpr _Generic_error_category() noexcept : error_category(3) {}
  const char* name() const noexcept override { return "generic"; }
  string message(int) const override { return string(); }
};
class _System_error_category : public error_category {
 public:
  constexpr _System_error_category() noexcept : error_category(7) {}
  const char* name() const noexcept override { return "system"; }
  string message(int) const override { return string(); }
};

class _System_error : public runtime_error {
 protected:
  _System_error(error_code code, const char* what) : runtime_error(what), code_(code) {}
  error_code code_;
};

class system_error : public _System_error {
 public:
  system_error(error_code code, const char* what) : _System_error(code, what) {}
  const error_code& code() const noexcept { return code_; }
};

static_assert(sizeof(exception) == 24 && sizeof(bad_alloc) == 24 && sizeof(length_error) == 24);
static_assert(sizeof(system_error) == 40 && sizeof(error_code) == 16 && sizeof(string) == 32);

}  // namespace std
