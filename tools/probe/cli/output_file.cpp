#include "output_file.h"

#include "input_checks.h"
#include "measure_options.h"
#include "scoped_handle.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace probe {

namespace {

// What this run has made, newest last. Writes and the interrupt's clean-up
// take the one lock, so the clean-up comes before a write begins or after its
// rename, never during it.
struct RunOutputs {
  std::mutex lock;
  std::vector<std::filesystem::path> made;  // files and folders, in the order made
};

RunOutputs& Outputs() {
  static RunOutputs* outputs = new RunOutputs;  // never destroyed: the handler may run during exit
  return *outputs;
}

std::string Reason(const std::error_code& ec) { return ec.message(); }

BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  RunOutputs& o = Outputs();
  o.lock.lock();  // held until the process ends: nothing is written after this
  std::error_code ec;
  for (auto k = o.made.rbegin(); k != o.made.rend(); ++k) std::filesystem::remove_all(*k, ec);
  // Below the progress line on a console; alone elsewhere.
  std::fprintf(stderr, "%sprobe: interrupted; removed what this run wrote\n", ProgressOnConsole() ? "\n" : "");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 130);
  return TRUE;
}

}  // namespace

void WriteTextFile(const std::string& path, const std::string& text) {
  RunOutputs& o = Outputs();
  std::lock_guard<std::mutex> hold(o.lock);
  const std::filesystem::path target(path);
  std::filesystem::path temporary = target;
  temporary += ".partial-" + std::to_string(GetCurrentProcessId());
  std::error_code ec;
  const bool existed = std::filesystem::exists(target, ec);
  const auto fail = [&](DWORD error) {
    std::filesystem::remove(temporary, ec);
    throw std::runtime_error("cannot write " + path + ": " + SystemErrorText(error));
  };
  {
    win::ScopedHandle file(CreateFileW(temporary.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail(GetLastError());
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD error = GetLastError();
    file.reset();  // closed before a failed write's temporary file is removed
    if (!ok || written != text.size()) fail(ok ? ERROR_DISK_FULL : error);
  }
  if (!MoveFileExW(temporary.wstring().c_str(), target.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    fail(GetLastError());
  }
  if (!existed) o.made.push_back(target);
}

void CreateOutputFolder(const std::string& path) {
  RunOutputs& o = Outputs();
  std::lock_guard<std::mutex> hold(o.lock);
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = std::filesystem::absolute(path, ec); !p.empty() && !std::filesystem::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto k = missing.rbegin(); k != missing.rend(); ++k) {
    if (!std::filesystem::create_directory(*k, ec) && ec) {
      throw std::runtime_error("cannot make folder " + k->string() + ": " + Reason(ec));
    }
    o.made.push_back(*k);
  }
  if (!std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + " is not a folder");
}

InterruptScope::InterruptScope() {
  // A program started in a new process group, or by a parent that ignores
  // Ctrl-C, inherits that; the handler must see the event all the same.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

InterruptScope::~InterruptScope() {
  // Held until the process ends, as the handler holds it: whichever of the
  // two takes it first decides, and the other waits for the process to end.
  Outputs().lock.lock();
}

}  // namespace probe
