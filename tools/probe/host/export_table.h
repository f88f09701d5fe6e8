#pragma once
// The exports that probe calls, looked up by name once: a stage of `probe
// report` runs only when every export it needs is here, and a subcommand
// takes its exports from here too. Tests fill the table with their own
// functions of the same shapes.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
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

  // The export as Find gives it; raises std::runtime_error when it is missing.
  template <typename Function>
  Function* Get(const std::string& name) const {
    Function* f = Find<Function>(name);
    if (f == nullptr) throw std::runtime_error("missing export " + name);
    return f;
  }

  // The export called through CallGuarded, as memprobe's exports must be (what
  // they raise in the host's ABI arrives as our own exception); raises
  // std::runtime_error when it is missing.
  template <typename Function>
  GuardedExport<Function> Guarded(const std::string& name) const {
    return GuardedExport<Function>(Get<Function>(name));
  }

  // Looks every name up in `dll` and keeps those it has.
  void Bind(const Library& dll, const std::vector<std::string>& names);

  // Keeps `dll` loaded as long as this table (or a copy of it) lives.
  void Hold(std::shared_ptr<const Library> dll) { dlls_.push_back(std::move(dll)); }

  // Adds the exports of `other` (and keeps its DLLs loaded too).
  void Merge(const ExportTable& other) {
    for (const auto& [name, address] : other.addresses_) addresses_[name] = address;
    dlls_.insert(dlls_.end(), other.dlls_.begin(), other.dlls_.end());
  }

 private:
  std::map<std::string, void*> addresses_;
  std::vector<std::shared_ptr<const Library>> dlls_;
};

// The exports `names` of the DLL `fileName`: LoadExports loads it as the host
// does and binds them; tests hand a loader that returns their own table.
using ExportLoader = std::function<ExportTable(const wchar_t* fileName, const std::vector<std::string>& names)>;
ExportTable LoadExports(const wchar_t* fileName, const std::vector<std::string>& names);

}  // namespace probe
