// Stand-in for the archive extractor: reads RAR5 archives of stored entries
// only, checks each entry's CRC-32 and writes the entries below the working
// directory. Understands "[-o+] x ARCHIVE"; "-o+" overwrites existing files,
// without it existing files are kept. Exit codes: 0 all extracted, 3 an entry
// failed its CRC check (not written), 2 unreadable or damaged archive or a
// file that cannot be written, 7 a command line it does not understand.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../rar5/rar5.h"
#include "../standin_output.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCrcError = 3, kFatalError = 2, kUsageError = 7;

// Returns the entry's path below the working directory, or an empty path for a
// name that would leave it (absolute, drive-relative or containing "..").
fs::path SafeRelativePath(const std::string& utf8_name) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name.data(), static_cast<int>(utf8_name.size()),
                              nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_name.data(), static_cast<int>(utf8_name.size()), wide.data(), n);
  fs::path path = fs::path(wide).make_preferred();
  if (path.has_root_name() || path.has_root_directory()) return {};
  for (const fs::path& part : path)
    if (part == L"..") return {};
  return path;
}

// Writes one file; returns false when it cannot be created or written.
bool WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out.flush());
}

int Extract(const std::string& archive_name, bool overwrite) {
  std::ifstream in(archive_name, std::ios::binary);
  if (!in) {
    standin::Write("Cannot open " + archive_name + "\r\n");
    return kFatalError;
  }
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<rar5::ReadEntry> entries;
  try {
    entries = rar5::ReadStoredArchive(bytes);
  } catch (const rar5::FormatError& e) {
    standin::Write(archive_name + ": " + e.what() + "\r\n");
    return kFatalError;
  }
  standin::Write("\r\nExtracting from " + archive_name + "\r\n\r\n");
  int result = 0;
  for (const rar5::ReadEntry& e : entries) {
    fs::path path = SafeRelativePath(e.name);
    std::error_code ec;
    if (path.empty()) {
      standin::Write("Skipping unsafe name " + e.name + "\r\n");
      result = kFatalError;
    } else if (!e.crc_ok) {
      standin::Write(e.name + " : checksum error, not written\r\n");
      if (result == 0) result = kCrcError;
    } else if (e.is_directory) {
      fs::create_directories(path, ec);
      standin::Write("Creating    " + e.name + (ec ? "    failed\r\n" : "    OK\r\n"));
      if (ec) result = kFatalError;
    } else if (!overwrite && fs::exists(path, ec)) {
      standin::Write("Skipping    " + e.name + "    (exists)\r\n");
    } else {
      if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
      bool ok = WriteFileBytes(path, e.data);
      standin::Write("Extracting  " + e.name + (ok ? "    OK\r\n" : "    cannot create\r\n"));
      if (!ok) result = kFatalError;
    }
  }
  standin::Write(result == 0 ? "All OK\r\n" : "Extraction incomplete\r\n");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  standin::Write("RAR5 extractor stand-in (stored entries only; a placeholder, not the real extractor)\r\n");
  bool overwrite = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::string(argv[i]) == "-o+") {
      overwrite = true;
    } else {
      standin::Write(std::string("Unknown switch ") + argv[i] + "\r\n");
      return kUsageError;
    }
  }
  if (argc - i != 2 || std::string(argv[i]) != "x") {
    standin::Write("usage: unrar [-o+] x ARCHIVE\r\n");
    return kUsageError;
  }
  return Extract(argv[i + 1], overwrite);
}
