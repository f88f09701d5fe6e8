// Stand-in for the device console tool: it installs nothing. It understands
// the two command lines the installer gives it, keeps the root device's state
// in a small folder a test can read, and fails on request:
//   DEVCON_STANDIN_STATE  folder for devices.txt and calls.log
//                         (default %ProgramData%\devcon-standin)
//   DEVCON_STANDIN_FAIL   "remove" or "install", optionally ":CODE" (default 1):
//                         that command prints a failure text and exits with CODE
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../standin_output.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBits = sizeof(void*) == 8 ? 64 : 32;
const std::string kBanner =
    "devcon stand-in (" + std::to_string(kBits) + "-bit build; a placeholder, not the device console tool)\r\n";

// Returns the value of an environment variable, or an empty text when unset.
std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

fs::path StateFolder() {
  std::wstring folder = Environment(L"DEVCON_STANDIN_STATE");
  if (!folder.empty()) return folder;
  return fs::path(Environment(L"ProgramData")) / L"devcon-standin";
}

std::set<std::string> ReadDevices(const fs::path& file) {
  std::set<std::string> devices;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) devices.insert(line);
  return devices;
}

void WriteDevices(const fs::path& file, const std::set<std::string>& devices) {
  std::ofstream out(file, std::ios::trunc);
  for (const std::string& d : devices) out << d << '\n';
}

std::string ModuleFileName() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).filename().string();
}

// Returns true when DEVCON_STANDIN_FAIL names `command`, with the exit code to use.
bool FailureRequested(const std::string& command, int& code) {
  std::wstring wide = Environment(L"DEVCON_STANDIN_FAIL");
  std::string fail(wide.begin(), wide.end());  // ASCII by contract
  std::string name = fail.substr(0, fail.find(':'));
  if (name != command) return false;
  code = fail.find(':') == std::string::npos ? 1 : std::atoi(fail.c_str() + fail.find(':') + 1);
  return true;
}

bool InfNamesDevice(const fs::path& inf, const std::string& hardware_id) {
  std::ifstream in(inf, std::ios::binary);
  if (!in) return false;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return s;
  };
  return lower(text).find(lower(hardware_id)) != std::string::npos;
}

int Run(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  bool remove = command == "remove" && argc == 3;
  bool install = command == "install" && argc == 4;
  if (!remove && !install) {
    standin::Write("usage: devcon remove HWID | devcon install INF HWID\r\n");
    return 1;
  }
  int code = 0;
  if (FailureRequested(command, code)) {
    standin::Write("devcon " + command + " failed (requested by DEVCON_STANDIN_FAIL)\r\n");
    standin::Write("detail bytes above 127 pass through: \x80\xE9\xFF\r\n");
    return code;
  }
  std::string hardware_id = argv[argc - 1];
  fs::path state = StateFolder();
  std::error_code ec;
  std::set<std::string> devices = ReadDevices(state / L"devices.txt");
  if (remove) {
    if (devices.erase(hardware_id) > 0) {
      standin::Write("ROOT\\" + hardware_id.substr(hardware_id.find_first_not_of('*')) + "\\0000 : Removed\r\n");
      standin::Write("1 device(s) were removed.\r\n");
    } else {
      standin::Write("No devices were removed.\r\n");
    }
  } else {
    fs::path inf = fs::current_path(ec) / argv[2];
    if (!fs::is_regular_file(inf, ec) || !InfNamesDevice(inf, hardware_id)) {
      standin::Write(std::string("devcon failed: ") + argv[2] +
                     " in the working directory is missing or does not name " + hardware_id + "\r\n");
      return 2;
    }
    devices.insert(hardware_id);
    standin::Write("Device node created. Install is complete when drivers are installed...\r\n");
    standin::Write("Drivers installed successfully.\r\n");
  }
  WriteDevices(state / L"devices.txt", devices);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  standin::Write(kBanner);
  std::error_code ec;
  fs::create_directories(StateFolder(), ec);
  int code = Run(argc, argv);
  std::string line = ModuleFileName();
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::ofstream(StateFolder() / L"calls.log", std::ios::app) << line << " -> " << code << '\n';
  return code;
}
