#include "process_runner.h"

#include <stdexcept>
#include <vector>

#include "scoped_handle.h"
#include "utf8.h"

namespace drvsetup {

using win::ScopedHandle;

namespace {

std::string FileNameOf(const std::wstring& executable) {
  return win::Utf8(executable.substr(executable.rfind(L'\\') + 1));
}

std::string SystemText(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  return n > 0 ? std::string(text, n) : "error " + std::to_string(error);
}

}  // namespace

ProcessWaits& CurrentProcessWaits() {
  static ProcessWaits waits;
  return waits;
}

std::wstring BuildCommandLine(const std::wstring& executable, const std::wstring& parameters) {
  std::wstring command = L"\"" + executable + L"\" " + parameters;
  if (command.size() + 1 > kCommandLineCapacity) throw std::runtime_error("Command line too long");
  return command;
}

std::wstring WorkingDirectoryOf(const std::wstring& executable) {
  std::size_t slash = executable.rfind(L'\\');
  if (slash == std::wstring::npos) throw std::runtime_error("Executable path has no folder");
  if (slash + 1 > kWorkingDirectoryCapacity) throw std::runtime_error("Working directory too long");
  return executable.substr(0, slash);
}

std::string CapturedBytes(const std::wstring& captured) {
  std::string bytes;
  bytes.reserve(captured.size());
  for (wchar_t c : captured) bytes.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
  return bytes;
}

DWORD RunProcessCaptured(const std::wstring& executable, const std::wstring& parameters, std::wstring& output) {
  output.clear();
  // Both limits are checked before anything is created, so a path that does
  // not fit never reaches the system truncated.
  std::wstring command = BuildCommandLine(executable, parameters);
  std::wstring directory = WorkingDirectoryOf(executable);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedHandle read_end, write_end;
  if (!CreatePipe(read_end.receive(), write_end.receive(), &inheritable, 0))
    throw std::runtime_error("Create Pipe failed");
  if (!SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    throw std::runtime_error("Set handle information failed");

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();

  // CreateProcessW may write into the command line, so it gets its own buffer.
  std::vector<wchar_t> command_buffer(kCommandLineCapacity, L'\0');
  command.copy(command_buffer.data(), command.size());

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_buffer.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_CONSOLE, nullptr, directory.c_str(),
                      &startup, &info))
    throw std::runtime_error("Create process failed");
  ScopedHandle process(info.hProcess), thread(info.hThread);

  // Without the parent's copy closed, the read below would never see the end.
  write_end.reset();

  char chunk[kReadChunkBytes + 1];
  DWORD got = 0;
  while (ReadFile(read_end.get(), chunk, kReadChunkBytes, &got, nullptr) && got > 0) {
    chunk[got] = '\0';
    for (DWORD i = 0; i < got && chunk[i] != '\0'; ++i)
      output.push_back(static_cast<wchar_t>(static_cast<unsigned char>(chunk[i])));
  }

  // Without a finished wait and a known exit code there is no result: a
  // failure reported as 0 would read as success.
  const ProcessWaits& waits = CurrentProcessWaits();
  if (waits.wait(process.get(), INFINITE) != WAIT_OBJECT_0) {
    DWORD error = GetLastError();
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    throw std::runtime_error("Waiting for " + FileNameOf(executable) + " failed (" + SystemText(error) + ")");
  }
  DWORD exit_code = 0;
  if (!waits.exit_code(process.get(), &exit_code))
    throw std::runtime_error("Exit code of " + FileNameOf(executable) + " not known (" + SystemText(GetLastError()) +
                             ")");
  return exit_code;
}

}  // namespace drvsetup
