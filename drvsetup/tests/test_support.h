#pragma once
// Paths the build hands to the tests, and a scratch folder per test.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "payload.h"

namespace drvsetup::test {

// Returns the Windows path the build put in environment variable `name`.
inline std::wstring BuildPath(const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

// True under Wine, whose ntdll exports its version query.
inline bool RunningOnWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::wstring HelperPath() { return BuildPath(L"DRVSETUP_TEST_HELPER"); }

inline std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Points TMP (the first place the system looks for the temporary folder) at
// another path for one test, and restores it afterwards.
class TemporaryFolderOverride {
 public:
  explicit TemporaryFolderOverride(const std::wstring& path) {
    wchar_t old[4096];
    DWORD n = GetEnvironmentVariableW(L"TMP", old, 4096);
    had_ = n > 0 && n < 4096;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableW(L"TMP", path.c_str());
  }
  ~TemporaryFolderOverride() { SetEnvironmentVariableW(L"TMP", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::wstring old_;
};

// A fresh folder under the temporary folder, named after the running test and
// removed with everything in it at the end. Path() ends with a backslash.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("drvsetup-test-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
    path_ = std::wstring(temp) + std::wstring(name.begin(), name.end()) + L"-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
    path_ += L"\\";
  }
  ~ScratchFolder() {
    try {
      RemoveTree(path_);
    } catch (...) {
    }
  }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
};

}  // namespace drvsetup::test
