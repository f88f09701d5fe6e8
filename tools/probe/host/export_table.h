#pragma once
// The exports that `probe report` calls, looked up by name once: a stage runs
// only when every export it needs is here. Tests fill the table with their
// own functions of the same shapes.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_guard.h"

namespace probe {

class Library;

class ExportTable {
 public:
  void Set(const std::string& name, void* address) { addresses_[name] = address; }

  // The export as a pointer of the public header's type, e.g.
  // Find<decltype(MeasureLatency)>("MeasureLatency"); null when missing.
  template <typename Function>
  Function* Find(const std::string& name) const {
    const auto found = addresses_.find(name);
    return found == addresses_.end() ? nullptr : reinterpret_cast<Function*>(found->second);
  }
  bool Has(const std::string& name) const { return addresses_.count(name) != 0; }

  // The export called through CallGuarded, as memprobe's exports must be (what
  // they raise in the host's ABI arrives as our own exception); raises
  // std::runtime_error when it is missing.
  template <typename Function>
  GuardedExport<Function> Guarded(const std::string& name) const {
    Function* f = Find<Function>(name);
    if (f == nullptr) throw std::runtime_error("missing export " + name);
    return GuardedExport<Function>(f);
  }

  // Looks every name up in `dll` and keeps those it has.
  void Bind(const Library& dll, const std::vector<std::string>& names);

 private:
  std::map<std::string, void*> addresses_;
};

}  // namespace probe
