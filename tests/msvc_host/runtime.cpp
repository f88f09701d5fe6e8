// What Microsoft's compiler expects from its runtime and msvcrt.dll does not
// give under these names: the floating-point marker, type_info's vftable, the
// handlers of a pure virtual call and of a noexcept violation, and operator
// delete for the deleting destructors. Linked into the stand-in host and the
// control DLL.
#include "msvc_std.h"

extern "C" {
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void __cdecl free(void* p);

int _fltused = 0;
void __std_terminate() { ExitProcess(3); }
int _purecall() {
  ExitProcess(4);
  return 0;
}

// Nothing destroys a type descriptor, so its one slot is never called.
static void TypeInfoDestructor() { ExitProcess(5); }
extern const void* const typeInfoVftable[1] __asm__("??_7type_info@@6B@");
const void* const typeInfoVftable[1] = {reinterpret_cast<const void*>(&TypeInfoDestructor)};
}

type_info::~type_info() {}

void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
