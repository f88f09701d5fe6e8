#include "abi/host_exception.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "msvc_eh_records.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace memprobe {

namespace {

// The host's objects, as Microsoft's compiler lays them out on x64:
// std::exception is a vftable (scalar deleting destructor, what()), the text
// and a flag saying the destructor frees the text; error_code is a value and
// a category pointer; error_category is a vftable and the address by which
// categories compare equal.
struct MsvcException {
  const void* const* vftable;
  const char* what;
  bool doFree;
};
struct MsvcErrorCode {
  int value;
  const void* category;
};
struct MsvcSystemError {
  MsvcException base;
  MsvcErrorCode code;
};
struct MsvcErrorCategory {
  const void* const* vftable;
  std::uintptr_t addr;
};
// std::string of a release build: the short buffer (or the heap pointer), the
// size and the capacity.
struct MsvcString {
  char buffer[16];
  std::size_t size;
  std::size_t capacity;
};
static_assert(sizeof(MsvcException) == 24);
static_assert(sizeof(MsvcSystemError) == 40 && offsetof(MsvcSystemError, code) == 24);
static_assert(sizeof(MsvcErrorCategory) == 16 && sizeof(MsvcString) == 32);

// The addresses by which the host's standard library tells its categories apart.
constexpr std::uintptr_t kGenericCategoryAddr = 3;
constexpr std::uintptr_t kSystemCategoryAddr = 7;

// The virtual functions the host calls on our objects. On x64, Microsoft's
// member functions take `this` first and, for a class result, the result's
// address second; that is the ordinary calling convention of these functions.
// The objects are never allocated with `new`, so the deleting destructor has
// nothing to free.
void* DeletingDestructor(void* self, unsigned /*flags*/) { return self; }

const char* ExceptionWhat(const MsvcException* self) {
  return self->what != nullptr ? self->what : "Unknown exception";
}

const char* GenericName(const MsvcErrorCategory*) { return "generic"; }
const char* SystemName(const MsvcErrorCategory*) { return "system"; }

// The text of a code is not carried (building the host's std::string would tie
// us to one of its build modes); what() holds the text of the exception.
MsvcString* CategoryMessage(const MsvcErrorCategory*, MsvcString* result, int) {
  *result = MsvcString{{}, 0, 15};
  return result;
}

MsvcErrorCode* DefaultErrorCondition(const MsvcErrorCategory* self, MsvcErrorCode* result, int value) {
  *result = MsvcErrorCode{value, self};
  return result;
}

bool SameCategory(const void* category, const MsvcErrorCategory* self) {
  return static_cast<const MsvcErrorCategory*>(category)->addr == self->addr;
}

// The compiler puts the two overloads of equivalent() in reverse order of
// declaration: (const error_code&, int) first, then (int, const error_condition&).
bool EquivalentCode(const MsvcErrorCategory* self, const MsvcErrorCode* code, int value) {
  return SameCategory(code->category, self) && code->value == value;
}
bool EquivalentCondition(const MsvcErrorCategory* self, int value, const MsvcErrorCode* condition) {
  return SameCategory(condition->category, self) && condition->value == value;
}

template <typename Function>
const void* Slot(Function* f) {
  return reinterpret_cast<const void*>(f);
}

const void* const kGenericCategoryVftable[] = {Slot(DeletingDestructor), Slot(GenericName),
                                               Slot(CategoryMessage),    Slot(DefaultErrorCondition),
                                               Slot(EquivalentCode),     Slot(EquivalentCondition)};
const void* const kSystemCategoryVftable[] = {Slot(DeletingDestructor), Slot(SystemName),
                                              Slot(CategoryMessage),    Slot(DefaultErrorCondition),
                                              Slot(EquivalentCode),     Slot(EquivalentCondition)};
const MsvcErrorCategory kGenericCategory{kGenericCategoryVftable, kGenericCategoryAddr};
const MsvcErrorCategory kSystemCategory{kSystemCategoryVftable, kSystemCategoryAddr};

// type_info's own vftable: only its destructor, which nothing calls on a
// descriptor of static storage.
const void* const kTypeInfoVftable[] = {Slot(DeletingDestructor)};

// Every class of the hierarchy, in HostExceptionType order, then the one class
// that is only ever a base.
enum Class : int {
  kStdException,
  kBadAlloc,
  kBadArrayNewLength,
  kLogicError,
  kLengthError,
  kRuntimeError,
  kSystemError,
  kSystemErrorBase,
  kClassCount,
};
struct ClassShape {
  const char* decoratedName;
  int base;  // -1: none
  std::int32_t size;
};
constexpr ClassShape kClasses[kClassCount] = {
    {".?AVexception@std@@", -1, sizeof(MsvcException)},
    {".?AVbad_alloc@std@@", kStdException, sizeof(MsvcException)},
    {".?AVbad_array_new_length@std@@", kBadAlloc, sizeof(MsvcException)},
    {".?AVlogic_error@std@@", kStdException, sizeof(MsvcException)},
    {".?AVlength_error@std@@", kLogicError, sizeof(MsvcException)},
    {".?AVruntime_error@std@@", kStdException, sizeof(MsvcException)},
    {".?AVsystem_error@std@@", kSystemErrorBase, sizeof(MsvcSystemError)},
    {".?AV_System_error@std@@", kRuntimeError, sizeof(MsvcSystemError)},
};
static_assert(kSystemError == static_cast<int>(HostExceptionType::kSystemError) &&
              kLengthError == static_cast<int>(HostExceptionType::kLengthError));
constexpr int kMaxDepth = 4;  // system_error, _System_error, runtime_error, exception

// The records of one class: what the host's runtime reads to catch it, to
// answer typeid and to walk its bases for dynamic_cast.
struct ClassRecords {
  msvc_eh::TypeDescriptor type;
  msvc_eh::CatchableType catchable;
  msvc_eh::BaseClassDescriptor base;
  msvc_eh::ClassHierarchyDescriptor hierarchy;
  std::int32_t baseRvas[kMaxDepth];
  msvc_eh::CatchableTypeArray<kMaxDepth> catchables;
  msvc_eh::ThrowInfo throwInfo;
  msvc_eh::CompleteObjectLocator locator;
  // The locator's address sits in the slot before the vftable proper.
  struct {
    const msvc_eh::CompleteObjectLocator* locator;
    const void* slots[2];
  } vftable;
};

const void* VftableOf(int c);

// The copy constructor of class C for a catch by value: the bytes of the
// thrown object, as far as C reaches, with C's own vftable (a std::exception
// caught by value from a bad_alloc is a std::exception).
template <int C>
void* CopyAs(void* to, const void* from) {
  std::memcpy(to, from, static_cast<std::size_t>(kClasses[C].size));
  static_cast<MsvcException*>(to)->vftable = static_cast<const void* const*>(VftableOf(C));
  return to;
}

template <int... C>
constexpr std::array<void* (*)(void*, const void*), kClassCount> CopyFunctions(std::integer_sequence<int, C...>) {
  return {CopyAs<C>...};
}
constexpr auto kCopyFunctions = CopyFunctions(std::make_integer_sequence<int, kClassCount>{});

std::int32_t Rva(const void* p) {
  return static_cast<std::int32_t>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(&__ImageBase));
}

// The records of every class, in the DLL's writable data (the host's runtime
// writes into type descriptors), filled on first use: image-relative offsets
// are known only once the image is loaded.
struct Records {
  ClassRecords classes[kClassCount];

  Records() {
    for (int c = 0; c < kClassCount; ++c) {
      ClassRecords& r = classes[c];
      r.type = {kTypeInfoVftable, nullptr, {}};
      std::string_view name = kClasses[c].decoratedName;
      name.copy(r.type.decoratedName, sizeof r.type.decoratedName - 1);
      int depth = 0;
      for (int b = c; b >= 0; b = kClasses[b].base) ++depth;
      const msvc_eh::Displacement atStart{0, -1, 0};
      r.catchable = {c == kBadAlloc ? msvc_eh::kCatchableIsStdBadAlloc : 0u, Rva(&r.type), atStart, kClasses[c].size,
                     Rva(reinterpret_cast<const void*>(kCopyFunctions[static_cast<std::size_t>(c)]))};
      r.base = {Rva(&r.type), static_cast<std::uint32_t>(depth - 1), atStart, msvc_eh::kBaseHasHierarchy,
                Rva(&r.hierarchy)};
      r.hierarchy = {0, 0, static_cast<std::uint32_t>(depth), Rva(r.baseRvas)};
      r.catchables.count = depth;
      r.locator = {msvc_eh::kLocatorSignatureX64, 0, 0, Rva(&r.type), Rva(&r.hierarchy), Rva(&r.locator)};
      r.vftable = {&r.locator, {Slot(DeletingDestructor), Slot(ExceptionWhat)}};
    }
    // Bases refer to records of other classes, so they are linked once all exist.
    for (int c = 0; c < kClassCount; ++c) {
      ClassRecords& r = classes[c];
      int i = 0;
      for (int b = c; b >= 0; b = kClasses[b].base, ++i) {
        r.baseRvas[i] = Rva(&classes[b].base);
        r.catchables.typeRvas[i] = Rva(&classes[b].catchable);
      }
      // Nothing to release: the texts are static or interned, so no destructor.
      r.throwInfo = {0, 0, 0, Rva(&r.catchables)};
    }
  }
};

// Built on first use. InitOnceExecuteOnce rather than a local static: the
// C++ runtime guards those with the threads runtime, which keeps per-thread
// state that FreeLibrary does not give back (see common/dll_runtime.cpp).
alignas(Records) unsigned char recordsStorage[sizeof(Records)];
INIT_ONCE recordsOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK BuildRecords(PINIT_ONCE, PVOID, PVOID*) {
  new (recordsStorage) Records();
  return TRUE;
}

const Records& TheRecords() {
  static_assert(std::is_trivially_destructible_v<Records>, "the records are never destroyed");
  InitOnceExecuteOnce(&recordsOnce, BuildRecords, nullptr, nullptr);
  return *std::launder(reinterpret_cast<const Records*>(recordsStorage));
}

const void* VftableOf(int c) { return TheRecords().classes[c].vftable.slots; }

// Texts handed to the host stay valid until the library is unloaded, when
// the set is destroyed; each distinct text is kept once.
SRWLOCK textsLock = SRWLOCK_INIT;
std::set<std::string, std::less<>> texts;

const char* Intern(const char* text) noexcept {
  AcquireSRWLockExclusive(&textsLock);
  const char* kept = "Unknown exception";
  try {
    kept = texts.emplace(text).first->c_str();
  } catch (...) {
  }
  ReleaseSRWLockExclusive(&textsLock);
  return kept;
}

}  // namespace

HostException DescribeCurrentException() noexcept {
  try {
    throw;
  } catch (const std::bad_array_new_length&) {
    return {HostExceptionType::kBadArrayNewLength, "bad array new length"};
  } catch (const std::bad_alloc&) {
    return {HostExceptionType::kBadAlloc, "bad allocation"};
  } catch (const std::length_error& e) {
    return {HostExceptionType::kLengthError, Intern(e.what())};
  } catch (const std::logic_error& e) {
    return {HostExceptionType::kLogicError, Intern(e.what())};
  } catch (const std::system_error& e) {
    return {HostExceptionType::kSystemError, Intern(e.what()), e.code().value(),
            e.code().category() == std::generic_category()};
  } catch (const std::runtime_error& e) {
    return {HostExceptionType::kRuntimeError, Intern(e.what())};
  } catch (const std::exception& e) {
    return {HostExceptionType::kException, Intern(e.what())};
  } catch (...) {
    return {};
  }
}

void RaiseForHost(const HostException& e) {
  const ClassRecords& r = TheRecords().classes[static_cast<int>(e.type)];
  MsvcSystemError object{{r.vftable.slots, e.text, false}, {}};
  if (e.type == HostExceptionType::kSystemError) {
    object.code = {e.code, e.genericCategory ? &kGenericCategory : &kSystemCategory};
  }
  const ULONG_PTR parameters[msvc_eh::kCxxParameterCount] = {msvc_eh::kCxxMagic, reinterpret_cast<ULONG_PTR>(&object),
                                                             reinterpret_cast<ULONG_PTR>(&r.throwInfo),
                                                             reinterpret_cast<ULONG_PTR>(&__ImageBase)};
  RaiseException(msvc_eh::kCxxExceptionCode, EXCEPTION_NONCONTINUABLE, msvc_eh::kCxxParameterCount, parameters);
  std::abort();  // a non-continuable exception does not come back
}

}  // namespace memprobe
