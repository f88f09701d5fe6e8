#pragma once
// Runs a console tool with its standard output and error captured.
#include <windows.h>

#include <string>

namespace drvsetup {

inline constexpr std::size_t kCommandLineCapacity = 2048;       // wide characters, NUL included
inline constexpr std::size_t kWorkingDirectoryCapacity = 1024;  // wide characters, NUL included
inline constexpr DWORD kReadChunkBytes = 1024;

// The two calls that end a run, replaceable by tests through ProcessWaitsScope
// (the platform cannot be made to fail them on demand).
struct ProcessWaits {
  DWORD(WINAPI* wait)(HANDLE, DWORD) = WaitForSingleObject;
  BOOL(WINAPI* exit_code)(HANDLE, LPDWORD) = GetExitCodeProcess;
};

// The calls RunProcessCaptured uses.
ProcessWaits& CurrentProcessWaits();

// Puts `waits` in place for its lifetime and the previous calls back after.
class ProcessWaitsScope {
 public:
  explicit ProcessWaitsScope(const ProcessWaits& waits) : saved_(CurrentProcessWaits()) {
    CurrentProcessWaits() = waits;
  }
  ~ProcessWaitsScope() { CurrentProcessWaits() = saved_; }
  ProcessWaitsScope(const ProcessWaitsScope&) = delete;
  ProcessWaitsScope& operator=(const ProcessWaitsScope&) = delete;

 private:
  ProcessWaits saved_;
};

// Starts `executable` (a full path) with `parameters` in the executable's
// folder, with no standard input and one pipe as standard output and error,
// collects every byte it writes as one character of `output` (a chunk counts
// up to its first NUL byte), waits for it and returns its exit code. Raises
// std::runtime_error with "Create Pipe failed", "Set handle information
// failed", "Create process failed", "Waiting for NAME failed (REASON)" or
// "Exit code of NAME not known (REASON)" (NAME: the executable's file name;
// the child is then ended), or the text of BuildCommandLine or
// WorkingDirectoryOf; a child that fails is no failure here.
DWORD RunProcessCaptured(const std::wstring& executable, const std::wstring& parameters, std::wstring& output);

// Returns "\"executable\" parameters"; raises std::runtime_error("Command line
// too long") when it does not fit the command-line buffer with its NUL.
std::wstring BuildCommandLine(const std::wstring& executable, const std::wstring& parameters);

// Returns the executable's folder without its final backslash; raises
// std::runtime_error when the path has no backslash or the folder does not fit
// the working-directory buffer with its NUL.
std::wstring WorkingDirectoryOf(const std::wstring& executable);

// Returns the bytes that captured text stands for: each character, all of
// which are 0-255 in RunProcessCaptured's output, becomes one byte.
std::string CapturedBytes(const std::wstring& captured);

}  // namespace drvsetup
