/*
 * Loads a DLL and binds the requested names it has; a missing one raises only when Get or Guarded
 * asks for it.
 */
#include "export_table.h"

#include "library.h"

namespace probe {

void ExportTable::Bind(const Library& dll, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (void* address = dll.Find(n.c_str())) Set(n, address);
  }
}

ExportTable LoadExports(const wchar_t* fileName, const std::vector<std::string>& names) {
  auto dll = std::make_shared<const Library>(fileName);
  ExportTable table;
  table.Bind(*dll, names);
  // The bound addresses point into the DLL, so the table must keep it loaded.
  table.Hold(std::move(dll));
  return table;
}

}  // namespace probe
