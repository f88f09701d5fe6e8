#include "framework.h"

#include <algorithm>

namespace framework {
namespace {

struct AppState {
  HINSTANCE instance = nullptr;
  std::wstring command_line;
  int show = 0;
};

AppState& State() {
  static AppState state;
  return state;
}

}  // namespace

bool StartUp(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show) {
  if (instance == nullptr || previous != nullptr || command_line == nullptr) return false;
  if (instance != GetModuleHandleW(nullptr)) return false;
  State() = AppState{instance, command_line, show};
  return true;
}

bool FileError::GetErrorMessage(wchar_t* buffer, unsigned capacity) const {
  if (buffer == nullptr || capacity == 0) return false;
  buffer[0] = L'\0';
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, os_error_, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's texts end in a line break, which has no place inside the
  // one-line message the caller builds around it.
  while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ')) --n;
  if (n >= capacity) n = capacity - 1;  // cut, as the caller's buffer demands
  if (text != nullptr) {
    std::copy(text, text + n, buffer);
    LocalFree(text);
  }
  buffer[n] = L'\0';
  return n > 0;
}

File::~File() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void File::Open(const std::wstring& path, unsigned flags) {
  DWORD access = (flags & kModeWrite) ? GENERIC_WRITE : GENERIC_READ;
  DWORD share = (flags & kShareExclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = (flags & kModeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  handle_ = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) throw FileError(GetLastError(), path);
  path_ = path;
}

void File::Attach(HANDLE handle, const std::wstring& path) {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = handle;
  path_ = path;
}

void File::Write(const void* bytes, DWORD count) {
  DWORD written = 0;
  if (!WriteFile(handle_, bytes, count, &written, nullptr)) throw FileError(GetLastError(), path_);
  if (written != count) throw FileError(ERROR_HANDLE_DISK_FULL, path_);
}

void File::Close() {
  HANDLE h = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) throw FileError(GetLastError(), path_);
}

}  // namespace framework
