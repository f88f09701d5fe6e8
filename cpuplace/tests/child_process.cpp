#include "child_process.h"

#include <string>

namespace cpuplace::testing {

namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace

ChildProcess::ChildProcess(int extraThreads) {
  const std::wstring eventName =
      L"cpuplace-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  event_.reset(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  if (!event_) return;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win::ScopedHandle write;
  if (!CreatePipe(output_.receive(), write.receive(), &inherit, 0)) return;
  SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
  std::wstring command =
      L"\"" + ProgramFolder() + L"placement_child.exe\" " + eventName + L" " + std::to_wstring(extraThreads);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write.get();
  startup.hStdError = write.get();
  startup.hStdInput = nullptr;  // the child waits on the event, never on input
  PROCESS_INFORMATION info{};
  // Under load Wine now and then fails a start outright (once in some thirty
  // runs of a loaded suite); a child that cannot start is tried twice more.
  for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      thread_.reset(info.hThread);
      processId_ = info.dwProcessId;
      threadId_ = info.dwThreadId;
    }
  }
  write.reset();  // only the child's copy remains, so a child that dies ends the read
  // The child says "ready" once its threads run.
  char c = 0;
  DWORD got = 0;
  while (process_ && ReadFile(output_.get(), &c, 1, &got, nullptr) && got == 1 && c != '\n') {
  }
}

std::string ChildProcess::Finish() {
  if (!process_) return {};
  SetEvent(event_.get());
  std::string out;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(output_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  WaitForSingleObject(process_.get(), 10000);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

ChildProcess::~ChildProcess() {
  if (!process_) return;
  if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) TerminateProcess(process_.get(), 1);
  WaitForSingleObject(process_.get(), 10000);
}

}  // namespace cpuplace::testing
