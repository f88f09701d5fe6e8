#include "host_guard.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "msvc_eh_records.h"

// GCC has no __try, so the frame that catches the MSVC-ABI exception is this
// small function with its own exception handler in its unwind information. It
// calls thunk(context) with the record's address stored in its frame; the
// handler reads the exception into the record and unwinds to the label after
// the call with 1 in eax.
extern "C" int probe_msvc_guard_call(void (*thunk)(void*), void* context, probe::RaisedRecord* raised);
extern "C" char probe_msvc_guard_resume[];
extern "C" EXCEPTION_DISPOSITION probe_msvc_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                          DISPATCHER_CONTEXT* dispatch);

// The frame: 40 bytes (32 of home space for the callee, 8 for the record's
// address), no frame register, so the establisher frame is rsp after `sub`.
asm(R"(
    .text
    .p2align 4
    .globl probe_msvc_guard_call
    .def probe_msvc_guard_call; .scl 2; .type 32; .endef
    .seh_proc probe_msvc_guard_call
probe_msvc_guard_call:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    xorl %eax, %eax
    .globl probe_msvc_guard_resume
probe_msvc_guard_resume:
    addq $40, %rsp
    retq
    .seh_handler probe_msvc_guard_handler, @except
    .seh_endproc
)");

namespace {

// The address by which the host's standard library knows its generic category.
constexpr std::uintptr_t kGenericCategoryAddr = 3;

void CopyText(char* to, std::size_t room, const char* from) {
  std::size_t n = 0;
  if (from != nullptr) {
    for (; n + 1 < room && from[n] != '\0'; ++n) to[n] = from[n];
  }
  to[n] = '\0';
}

bool Names(const probe::RaisedRecord& r, std::string_view name) {
  for (int i = 0; i < r.typeCount; ++i) {
    if (name == r.typeNames[i]) return true;
  }
  return false;
}

// Reads the thrown classes, the text and the code out of a C++ exception of
// Microsoft's runtime, then destroys the object as that runtime would after a
// catch.
void ReadException(const EXCEPTION_RECORD& record, probe::RaisedRecord& out) {
  const auto base = static_cast<std::uintptr_t>(record.ExceptionInformation[msvc_eh::kImageBaseParameter]);
  auto* object = reinterpret_cast<char*>(record.ExceptionInformation[msvc_eh::kObjectParameter]);
  const auto* info =
      reinterpret_cast<const msvc_eh::ThrowInfo*>(record.ExceptionInformation[msvc_eh::kThrowInfoParameter]);
  const auto* types = msvc_eh::At<msvc_eh::CatchableTypeArray<1>>(base, info->catchableTypesRva);
  out.typeCount = 0;
  for (int i = 0; i < types->count && out.typeCount < probe::RaisedRecord::kMaxTypes; ++i) {
    const auto* type = msvc_eh::At<msvc_eh::CatchableType>(base, types->typeRvas[i]);
    const auto* descriptor = msvc_eh::At<msvc_eh::TypeDescriptor>(base, type->typeRva);
    CopyText(out.typeNames[out.typeCount++], probe::RaisedRecord::kMaxName, descriptor->decoratedName);
  }
  // std::exception: vftable, then the text; system_error: the code after it.
  out.text[0] = '\0';
  if (Names(out, ".?AVexception@std@@")) {
    const char* what = nullptr;
    std::memcpy(&what, object + 8, sizeof what);
    CopyText(out.text, sizeof out.text, what != nullptr ? what : "Unknown exception");
  }
  if (Names(out, ".?AVsystem_error@std@@")) {
    const char* category = nullptr;
    std::uintptr_t categoryAddr = 0;
    std::memcpy(&out.code, object + 24, sizeof out.code);
    std::memcpy(&category, object + 32, sizeof category);
    if (category != nullptr) std::memcpy(&categoryAddr, category + 8, sizeof categoryAddr);
    out.genericCategory = categoryAddr == kGenericCategoryAddr;
  }
  if (info->destructorRva != 0) {
    reinterpret_cast<void (*)(void*)>(base + static_cast<std::uintptr_t>(info->destructorRva))(object);
  }
}

template <typename Base, typename... Args>
class Raised final : public Base, public probe::RaisedByDll {
 public:
  Raised(const probe::RaisedRecord& r, Args... args) : Base(args...), RaisedByDll(r.typeNames[0]), text_(r.text) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace

extern "C" EXCEPTION_DISPOSITION probe_msvc_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                          DISPATCHER_CONTEXT* dispatch) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
  if (record->ExceptionCode != msvc_eh::kCxxExceptionCode || record->NumberParameters != msvc_eh::kCxxParameterCount ||
      record->ExceptionInformation[msvc_eh::kMagicParameter] != msvc_eh::kCxxMagic) {
    return ExceptionContinueSearch;
  }
  probe::RaisedRecord* out = nullptr;
  std::memcpy(&out, static_cast<char*>(frame) + 32, sizeof out);
  ReadException(*record, *out);
  RtlUnwindEx(frame, probe_msvc_guard_resume, record, reinterpret_cast<void*>(1), dispatch->ContextRecord,
              dispatch->HistoryTable);
  std::abort();  // RtlUnwindEx does not return
}

namespace probe {

bool CallWithMsvcHandler(void (*thunk)(void*), void* context, RaisedRecord* raised) {
  return probe_msvc_guard_call(thunk, context, raised) != 0;
}

void ThrowRaised(const RaisedRecord& r) {
  if (Names(r, ".?AVbad_array_new_length@std@@")) throw Raised<std::bad_array_new_length>(r);
  if (Names(r, ".?AVbad_alloc@std@@")) throw Raised<std::bad_alloc>(r);
  if (Names(r, ".?AVlength_error@std@@")) throw Raised<std::length_error, const char*>(r, r.text);
  if (Names(r, ".?AVlogic_error@std@@")) throw Raised<std::logic_error, const char*>(r, r.text);
  if (Names(r, ".?AVsystem_error@std@@")) {
    throw Raised<std::system_error, std::error_code, const char*>(
        r, std::error_code(r.code, r.genericCategory ? std::generic_category() : std::system_category()), r.text);
  }
  if (Names(r, ".?AVruntime_error@std@@")) throw Raised<std::runtime_error, const char*>(r, r.text);
  throw Raised<std::exception>(r);
}

}  // namespace probe
