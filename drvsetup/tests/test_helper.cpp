// Child process for the tests: each mode writes or does one thing a test
// checks from the parent side.
//   silent CODE      writes nothing, exits with CODE
//   chunks N         N writes of exactly 1024 bytes
//   nul              one write with a NUL byte inside
//   bytes            one write of every byte value 1-255
//   both             "out" on standard output, then "err" on standard error
//   flood BYTES      BYTES bytes in 64 KiB writes, far more than a pipe holds
//   cwd              the working directory
//   stdin            what standard input is (none, own-console, shared-console,
//                    pipe...), without waiting on it
//   hold PATH        opens PATH with no sharing, prints "held", keeps it open
//                    until standard input ends
//   env NAME VALUE PROGRAM ARGS...
//                    runs PROGRAM with NAME set to VALUE (Wine takes TMP and
//                    TEMP from its registry for a program started from Linux,
//                    so only a Windows parent can hand them over), sharing this
//                    process's standard handles; exits with PROGRAM's exit code
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scoped_handle.h"

namespace {

void Put(HANDLE h, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Out(const std::string& bytes) { Put(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string DescribeStdin() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return "stdin=none";
  DWORD type = GetFileType(in);
  if (type == FILE_TYPE_CHAR) {
    // A console only this process is attached to: nobody can type into it.
    DWORD processes[4];
    return GetConsoleProcessList(processes, 4) == 1 ? "stdin=own-console" : "stdin=shared-console";
  }
  if (type == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return "stdin=broken-pipe";
    return "stdin=pipe";
  }
  return "stdin=type" + std::to_string(type);
}

int Hold(const wchar_t* path) {
  const win::ScopedHandle f(
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) {
    Out("cannot open, error " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  Out("held\n");
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}

// Quotes one argument for a command line the C runtime splits again.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

int RunWithVariable(int argc, wchar_t** argv) {
  SetEnvironmentVariableW(argv[2], argv[3]);
  std::wstring command = Quoted(argv[4]);
  for (int i = 5; i < argc; ++i) command += L" " + Quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    Out("cannot start, error " + std::to_string(GetLastError()) + "\n");
    return 100;
  }
  const win::ScopedHandle thread(process.hThread), child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD code = 100;
  GetExitCodeProcess(child.get(), &code);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  long arg = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 0;
  if (mode == L"silent") return static_cast<int>(arg);
  if (mode == L"chunks") {
    for (long i = 0; i < arg; ++i) Out(std::string(1024, static_cast<char>('a' + i % 26)));
  } else if (mode == L"nul") {
    Out(std::string("abc\0def", 7));
  } else if (mode == L"bytes") {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    Out(all);
  } else if (mode == L"both") {
    Out("out");
    Put(GetStdHandle(STD_ERROR_HANDLE), "err");
  } else if (mode == L"flood") {
    std::string block(65536, 'f');
    for (long left = arg; left > 0; left -= 65536)
      Out(block.substr(0, static_cast<std::size_t>(left < 65536 ? left : 65536)));
  } else if (mode == L"cwd") {
    wchar_t dir[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, dir);
    Out(Narrow(std::wstring(dir, n)));
  } else if (mode == L"stdin") {
    Out(DescribeStdin());
  } else if (mode == L"hold" && argc > 2) {
    return Hold(argv[2]);
  } else if (mode == L"env" && argc > 4) {
    return RunWithVariable(argc, argv);
  } else {
    Out("unknown mode\n");
    return 100;
  }
  return 0;
}
