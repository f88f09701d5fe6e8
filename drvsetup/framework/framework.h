#pragma once
// The program's application-framework layer: start-up and the file class.
// Everything the rest of the program needs from an application framework is
// declared here, so a build against a full framework replaces this folder only.
#include <windows.h>

#include <string>

namespace framework {

// Records the module, command line and show state of the running program;
// returns false when the module handle is not this program's own or no command
// line is given, in which case the program must not go on.
bool StartUp(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);

// Raised by File for a failed open, write or close; carries the system's error code.
class FileError {
 public:
  FileError(DWORD os_error, std::wstring path) : os_error_(os_error), path_(std::move(path)) {}
  DWORD OsError() const { return os_error_; }
  const std::wstring& Path() const { return path_; }

  // Writes the platform's description of the file error (at most `capacity`
  // characters with the NUL) into `buffer`; returns false when there is none.
  bool GetErrorMessage(wchar_t* buffer, unsigned capacity) const;

 private:
  DWORD os_error_;
  std::wstring path_;
};

// A file opened for writing, closed on destruction. Raises FileError.
class File {
 public:
  enum OpenFlags : unsigned {
    kModeCreate = 0x1000,     // create, truncating any file of that name
    kModeWrite = 0x0001,      // write access
    kShareExclusive = 0x0010  // no sharing with other openers
  };

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  void Open(const std::wstring& path, unsigned flags);
  // Takes over `handle`, an open file known as `path`, closing any file held before.
  void Attach(HANDLE handle, const std::wstring& path);
  void Write(const void* bytes, DWORD count);
  void Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

}  // namespace framework
