#pragma once
// Loads one of the project's DLLs the way the host application does: by file
// name next to the program, with every export resolved by name.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "host_guard.h"
#include "utf8.h"

namespace probe {

class Library {
 public:
  explicit Library(const wchar_t* fileName) : module_(LoadLibraryW(fileName)) {
    if (module_ == nullptr) {
      throw std::runtime_error("cannot load " + win::Utf8(fileName) + " (error " + std::to_string(GetLastError()) +
                               ")");
    }
  }
  ~Library() { FreeLibrary(module_); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The export `name` as a pointer of the type the public header declares,
  // e.g. Get<decltype(MeasureLatency)>("MeasureLatency").
  template <typename Function>
  Function* Get(const char* name) const {
    void* address = Find(name);
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Function*>(address);
  }

  // The export `name` called through CallGuarded: what memprobe raises in the
  // host's ABI arrives here as our own standard exception.
  template <typename Function>
  GuardedExport<Function> GetGuarded(const char* name) const {
    return GuardedExport<Function>(Get<Function>(name));
  }

  // The export `name`, or null when the DLL has none of that name.
  void* Find(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }

 private:
  HMODULE module_;
};

}  // namespace probe
