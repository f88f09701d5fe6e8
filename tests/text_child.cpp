// A process whose name and thread descriptions are not ASCII, for the checks
// that probe passes such text on unchanged:
//   text_child.exe --renamed ARGS...  copies itself beside itself as kProgram,
//                                     runs the copy with ARGS on the same
//                                     standard streams, removes the copy and
//                                     exits with its exit code
//   text_child.exe --wait             describes its main thread kDescription,
//                                     starts a thread of the same description
//                                     that spins on the lowest processor it may
//                                     use (so that usage lists the process),
//                                     prints "pid=N tid=N" and waits for the
//                                     end of its standard input
//   text_child.exe --start PROGRAM ARGS...
//                                     starts PROGRAM with its first thread
//                                     described kDescription before it runs,
//                                     waits for it and exits with its exit code
// The texts are written here, not passed on the command line, so that no
// code page between the test and this program can change them.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "scoped_handle.h"
#include "win_declarations.h"

namespace {

// Cyrillic, and a character beyond the 16-bit range (a surrogate pair).
constexpr const wchar_t* kProgram = L"\u043f\u0440\u043e\u0431\u0430-\u0401\u0436.exe";
constexpr const wchar_t* kDescription = L"\u043f\u043e\u0442\u043e\u043a-\u0416 \U0001D11E";

std::atomic<bool> spinning{true};

DWORD WINAPI Spin(void*) {
  volatile unsigned long long n = 0;
  while (spinning.load(std::memory_order_relaxed)) n = n + 1;
  return 0;
}

std::wstring Quoted(const wchar_t* argument) { return std::wstring(L"\"") + argument + L"\""; }

// Runs `command` with this process's standard streams and returns its exit
// code; `describe` is called on its first thread before that thread runs.
int RunChild(const std::wstring& application, std::wstring command, bool describe) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
    std::fprintf(stderr, "text_child: cannot start the program (error %lu)\n", GetLastError());
    return 3;
  }
  const win::ScopedHandle process(started.hProcess), thread(started.hThread);
  if (describe && FAILED(SetThreadDescription(thread.get(), kDescription))) {
    TerminateProcess(process.get(), 4);
    std::fprintf(stderr, "text_child: cannot describe the program's thread\n");
    return 4;
  }
  ResumeThread(thread.get());
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 5;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

int Wait() {
  if (FAILED(SetThreadDescription(GetCurrentThread(), kDescription))) return 4;
  const win::ScopedHandle spinner(CreateThread(nullptr, 0, &Spin, nullptr, CREATE_SUSPENDED, nullptr));
  if (!spinner) return 4;
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  SetThreadAffinityMask(spinner.get(), process & (~process + 1));
  if (FAILED(SetThreadDescription(spinner.get(), kDescription))) return 4;
  ResumeThread(spinner.get());
  std::printf("pid=%lu tid=%lu\n", GetCurrentProcessId(), GetCurrentThreadId());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  spinning = false;
  WaitForSingleObject(spinner.get(), INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--wait") == 0) return Wait();
  if (argc >= 3 && std::wcscmp(argv[1], L"--start") == 0) {
    std::wstring command;
    for (int k = 2; k < argc; ++k) command += (k > 2 ? L" " : L"") + Quoted(argv[k]);
    return RunChild(argv[2], command, true);
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"--renamed") == 0) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return 3;
    std::wstring copy(self);
    copy = copy.substr(0, copy.find_last_of(L'\\') + 1) + kProgram;
    if (!CopyFileW(self, copy.c_str(), FALSE)) {
      std::fprintf(stderr, "text_child: cannot copy itself (error %lu)\n", GetLastError());
      return 3;
    }
    std::wstring command = Quoted(copy.c_str());
    for (int k = 2; k < argc; ++k) command += L" " + Quoted(argv[k]);
    const int code = RunChild(copy, command, false);
    DeleteFileW(copy.c_str());
    return code;
  }
  std::fprintf(stderr, "usage: text_child.exe --renamed ARGS... | --wait | --start PROGRAM ARGS...\n");
  return 2;
}
