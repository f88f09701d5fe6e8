#pragma once
// The records through which Microsoft's x64 C++ runtime throws and catches an
// exception, and its run-time type information, laid out as that runtime reads
// them. Every `int` named ...Rva is an offset from the base of the image that
// holds the record (its __ImageBase), so a record can be read only together
// with that base. memprobe writes these records when it raises an exception
// for an MSVC-built host; the guard of the project's own callers reads them.
#include <cstddef>
#include <cstdint>

namespace msvc_eh {

// Code of a C++ exception raised by Microsoft's runtime ('msc' | 0xE0000000)
// and the magic number in its first parameter.
inline constexpr std::uint32_t kCxxExceptionCode = 0xE06D7363u;
inline constexpr std::uintptr_t kCxxMagic = 0x19930520u;
// The four parameters of such an exception on x64.
inline constexpr unsigned kCxxParameterCount = 4;
enum CxxParameter : unsigned {
  kMagicParameter = 0,
  kObjectParameter = 1,
  kThrowInfoParameter = 2,
  kImageBaseParameter = 3
};

// type_info as the runtime sees it: a vftable, a slot the runtime fills with
// the undecorated name on first use (so the record must be writable), then
// the decorated name (".?AVbad_alloc@std@@"), which is what catch clauses
// compare.
struct TypeDescriptor {
  const void* vftable;
  void* undecoratedName;
  char decoratedName[40];
};

// Where a base class sits inside the thrown object: member displacement,
// virtual-base pointer displacement (-1: none) and displacement inside the
// virtual-base table.
struct Displacement {
  std::int32_t member;
  std::int32_t vbtable;
  std::int32_t insideVbtable;
};

// One type a catch clause may name to catch the thrown object.
inline constexpr std::uint32_t kCatchableIsStdBadAlloc = 0x10;
struct CatchableType {
  std::uint32_t properties;
  std::int32_t typeRva;  // TypeDescriptor
  Displacement thisDisplacement;
  std::int32_t size;     // bytes copied for a catch by value
  std::int32_t copyRva;  // copy constructor, 0: the object is copied bytewise
};

// The thrown class first, then each of its public bases.
template <std::size_t N>
struct CatchableTypeArray {
  std::int32_t count;
  std::int32_t typeRvas[N];  // CatchableType
};

struct ThrowInfo {
  std::uint32_t attributes;
  std::int32_t destructorRva;  // called once on the object after the catch, 0: none
  std::int32_t forwardCompatRva;
  std::int32_t catchableTypesRva;  // CatchableTypeArray
};

// Run-time type information behind typeid and dynamic_cast: the slot before a
// vftable points to the complete-object locator of the class.
struct BaseClassDescriptor {
  std::int32_t typeRva;  // TypeDescriptor
  std::uint32_t containedBases;
  Displacement where;
  std::uint32_t attributes;  // kBaseHasHierarchy: hierarchyRva is set
  std::int32_t hierarchyRva;
};
inline constexpr std::uint32_t kBaseHasHierarchy = 0x40;

struct ClassHierarchyDescriptor {
  std::uint32_t signature;   // 0
  std::uint32_t attributes;  // 0: single, non-virtual inheritance
  std::uint32_t baseCount;   // the class itself and every base
  std::int32_t basesRva;     // array of BaseClassDescriptor RVAs, the class first
};

inline constexpr std::uint32_t kLocatorSignatureX64 = 1;
struct CompleteObjectLocator {
  std::uint32_t signature;  // 1: the offsets are image-relative
  std::uint32_t offset;     // of this vftable inside the complete object
  std::uint32_t constructorDisplacement;
  std::int32_t typeRva;       // TypeDescriptor
  std::int32_t hierarchyRva;  // ClassHierarchyDescriptor
  std::int32_t selfRva;       // this locator: the runtime finds the image base from it
};

// The record at `rva` in the image at `imageBase`.
template <typename Record>
const Record* At(std::uintptr_t imageBase, std::int32_t rva) {
  return reinterpret_cast<const Record*>(imageBase + static_cast<std::uintptr_t>(static_cast<std::int64_t>(rva)));
}

}  // namespace msvc_eh
